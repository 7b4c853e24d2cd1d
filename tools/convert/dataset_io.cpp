#include "tools/convert/dataset_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "files/formats/config_text.h"
#include "files/formats/dat.h"
#include "files/formats/file_names.h"
#include "files/formats/version.h"
#include "files/formats/view_rule.h"
#include "files/safe_file.h"

namespace fs = std::filesystem;

namespace tarvik::converter {
namespace {

bool regular_file(const fs::path& p, std::uintmax_t& size) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    size = fs::file_size(p, ec);
    return !ec;
}

// The whole file, or nothing when it cannot be opened or read.
bool read_file(const fs::path& p, std::string& bytes) {
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return false;
    bytes.clear();
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The screen the program draws a dataset on without /SPECIAL: 640 pixels wide.
constexpr int screen_max_x = 639;

// What the program's New command leaves, as the file's values.
formats::config_values program_defaults() {
    formats::config_values v;
    v.banner = version;
    for (int k = 0; k < 16; ++k)
        v.names[static_cast<std::size_t>(k)] = formats::default_trace_name(k);
    return v;
}

// Reads the dataset's two files, whole; false, with the file that failed in `failed`,
// when either cannot be read or the sample file is short.
bool read_pair(const fs::path& dat, const fs::path& cfg, const std::string& base, dataset& out,
               fs::path& failed) {
    std::string bytes, text;
    failed = dat;
    if (!read_file(dat, bytes) ||
        formats::read_dat(bytes, out.words) != static_cast<std::size_t>(dataset_words))
        return false;
    failed = cfg;
    if (!read_file(cfg, text)) return false;
    formats::config_values v = program_defaults();
    formats::read_config(text, v, {base + ".CFG" == "TARVIK.CFG"});
    config_to_dataset(v, out);
    return true;
}

// The dataset's two files as bytes, read back in memory: true when what comes back is what
// was meant.
bool encode_and_check(const dataset& d, const std::string& base, std::string& cfg_text,
                      std::string& dat_bytes) {
    cfg_text = formats::write_config(dataset_config(d, base));
    dat_bytes = formats::write_dat(d.words);
    if (dat_bytes.size() != formats::dat_bytes) return false;
    dataset back;
    if (formats::read_dat(dat_bytes, back.words) != static_cast<std::size_t>(dataset_words))
        return false;
    formats::config_values v = program_defaults();
    formats::read_config(cfg_text, v, {base + ".CFG" == "TARVIK.CFG"});
    config_to_dataset(v, back);
    if (back.words != d.words || back.scope_mode != d.scope_mode || back.timebase != d.timebase ||
        back.trigger_point != d.trigger_point)
        return false;
    return back.names == d.names;
}

} // namespace

formats::config_values dataset_config(const dataset& d, const std::string& design) {
    formats::config_values v = program_defaults();
    formats::put_dataset_settings(d, v);
    v.width_mode = 4;
    v.signals_per_screen = 16;
    v.store_time = static_cast<std::int16_t>(d.timebase);
    v.zoom = 1;
    constexpr int screen_samples = formats::samples_on_screen(screen_max_x, 1); // 1X
    constexpr int last_sample = dataset_words - 1; // the view's right edge stops at 16 384
    v.x_offset = std::clamp<std::int32_t>(d.trigger_point - screen_samples / 2, 0,
                                          last_sample - screen_samples);
    v.x_cursor = static_cast<std::int16_t>(d.trigger_point);
    v.y_cursor = static_cast<std::int16_t>(d.trigger_point + 4);
    v.design_name = design;
    v.prt_port = 0x378; // the port the program takes when no card is active
    return v;
}

void config_to_dataset(const formats::config_values& v, dataset& d) {
    // timebase gives the period of the program's own time read-outs. store_time is not the
    // period of the samples: a Scope capture leaves it as it was.
    formats::get_dataset_settings(v, d);
}

bool split_dataset_name(const std::string& arg, dataset_name& out, std::string& problem) {
    const fs::path p(arg);
    std::string typed = p.filename().string();
    formats::strip_file_type(typed);
    std::string base = typed;
    formats::upstring(base);
    if (base.empty()) {
        problem = "\"" + arg + "\" holds no dataset name";
        return false;
    }
    std::error_code ec;
    fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    dir = fs::absolute(dir, ec);
    if (ec || !fs::is_directory(dir, ec)) {
        problem = arg + ": no directory " + (p.has_parent_path() ? p.parent_path().string() : ".");
        return false;
    }
    out.dir = dir.lexically_normal().string();
    out.base = base;
    out.typed = typed;
    return true;
}

void prefer_existing(dataset_name& name) {
    if (name.typed.empty() || name.typed == name.base) return;
    const fs::path dir(name.dir);
    std::error_code ec;
    if (!fs::exists(dir / (name.base + ".DAT"), ec) && fs::exists(dir / (name.typed + ".DAT"), ec))
        name.base = name.typed;
}

bool load_dataset(const dataset_name& name, dataset& out, std::string& problem) {
    const fs::path dir(name.dir);
    const fs::path dat = dir / (name.base + ".DAT"), cfg = dir / (name.base + ".CFG");
    std::uintmax_t dat_size = 0, cfg_size = 0;
    if (!regular_file(dat, dat_size)) {
        problem = dat.string() + ": no such dataset (" + name.base + ".DAT is missing)";
        return false;
    }
    if (!regular_file(cfg, cfg_size)) {
        // The program's reader would make one from its defaults; the tool writes nothing.
        problem = cfg.string() + ": dataset " + name.base + " has no " + name.base + ".CFG";
        return false;
    }
    if (::access(dat.c_str(), R_OK) != 0 || ::access(cfg.c_str(), R_OK) != 0) {
        // The program's reader would write a missing or unreadable CFG afresh.
        problem =
            (::access(dat.c_str(), R_OK) != 0 ? dat : cfg).string() + ": " + std::strerror(errno);
        return false;
    }
    if (dat_size < formats::dat_bytes) {
        problem = dat.string() + ": " + std::to_string(dat_size) + " bytes, a dataset holds " +
                  std::to_string(formats::dat_bytes);
        return false;
    }
    fs::path failed;
    if (!read_pair(dat, cfg, name.base, out, failed)) {
        problem = failed.string() + ": cannot be read";
        return false;
    }
    return true;
}

bool save_dataset(const dataset_name& name, const dataset& d, std::string& problem) {
    const fs::path dir(name.dir);
    const fs::path dat = dir / (name.base + ".DAT"), cfg = dir / (name.base + ".CFG");
    std::string text, bytes;
    if (!encode_and_check(d, name.base, text, bytes)) {
        problem = (dir / name.base).string() + ": the dataset could not be written whole";
        return false;
    }
    // The pair is saved as the program saves it (links followed, modes and owners kept), so
    // that a save cut off here is finished by the program's next start or Load as well.
    std::string failed;
    if (!replace_pair(cfg.string(), text, dat.string(), bytes, failed)) {
        const int err = errno;
        problem = (failed.empty() ? cfg.string() : failed) + ": cannot write: " +
                  (err == EACCES && write_protected(failed) ? std::string("write-protected")
                                                            : std::strerror(err)) +
                  "; the dataset's files are as they were";
        return false;
    }
    return true;
}

} // namespace tarvik::converter
