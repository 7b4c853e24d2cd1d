#include "tools/convert/dataset_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "files/formats/config_text.h"
#include "files/formats/dat.h"
#include "files/formats/file_names.h"
#include "files/formats/version.h"

namespace fs = std::filesystem;

namespace tarvik::convert {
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

// Creates the file with the bytes (permissions as a plain create gives them) and flushes
// it to the disk.
bool write_file(const fs::path& p, const std::string& bytes) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// The screen the program draws a dataset on: 640 pixels wide, the data area from x 110 to
// 15 pixels before the right edge.
constexpr int screen_width = 640;
constexpr int data_start_x = 110;

// The samples that screen holds at `pixels_per_sample` (the program's rule: rightmost
// pixel - 15 - data_start_x, over the pixels a sample takes).
constexpr int samples_on_screen(int pixels_per_sample) {
    return (screen_width - 1 - 15 - data_start_x) / pixels_per_sample;
}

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

// Writes the dataset's two files into `where`, then reads them back: true when what comes
// back is what was meant, byte for byte.
bool write_and_check(const std::string& dat_bytes, const std::string& cfg_text,
                     const std::string& base, const fs::path& where) {
    const fs::path dat = where / (base + ".DAT"), cfg = where / (base + ".CFG");
    if (!write_file(cfg, cfg_text)) return false;
    if (!write_file(dat, dat_bytes)) return false;
    std::string dat_back, cfg_back;
    return read_file(dat, dat_back) && read_file(cfg, cfg_back) && dat_back == dat_bytes &&
           cfg_back == cfg_text;
}

} // namespace

formats::config_values dataset_config(const dataset& d, const std::string& design) {
    formats::config_values v = program_defaults();
    formats::put_dataset_settings(d, v);
    v.width_mode = 4;
    v.signals_per_screen = 16;
    v.store_time = static_cast<std::int16_t>(d.timebase);
    v.zoom = 1;
    constexpr int screen_samples = samples_on_screen(1); // 1X
    constexpr int last_sample = dataset_words - 1;       // the view's right edge stops at 16 384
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
    return save_dataset_files(name, formats::write_dat(d.words),
                              formats::write_config(dataset_config(d, name.base)), problem);
}

bool save_dataset_files(const dataset_name& name, const std::string& dat_bytes,
                        const std::string& cfg_text, std::string& problem) {
    const fs::path dir(name.dir);
    const fs::path dat = dir / (name.base + ".DAT"), cfg = dir / (name.base + ".CFG");
    // Both files are made whole in a directory of their own beside the targets, read back,
    // and only then moved over the old ones.
    std::string tmp = (dir / ".tarvik-convert-XXXXXX").string();
    if (::mkdtemp(tmp.data()) == nullptr) {
        problem = name.dir + ": cannot write here: " + std::strerror(errno);
        return false;
    }
    const fs::path tdir(tmp);
    auto cleanup = [&] {
        std::error_code ec;
        fs::remove_all(tdir, ec);
    };
    const bool ok = write_and_check(dat_bytes, cfg_text, name.base, tdir);
    if (!ok) {
        problem = (dir / name.base).string() + ": the dataset could not be written whole";
        cleanup();
        return false;
    }
    // Two renames cannot be one step: the old sample file is kept aside (a second link to
    // it in the temporary directory), so that a CFG that cannot be put in place after the
    // DAT was puts the old DAT back, and the pair on disk stays the old one.
    const fs::path kept = tdir / ".previous-DAT";
    std::error_code ec;
    const bool had_dat = fs::is_regular_file(dat, ec);
    if (had_dat && ::link(dat.c_str(), kept.c_str()) != 0) {
        problem = dat.string() + ": cannot put in place: " + std::strerror(errno);
        cleanup();
        return false;
    }
    if (::rename((tdir / (name.base + ".DAT")).c_str(), dat.c_str()) != 0) {
        problem = dat.string() + ": cannot put in place: " + std::strerror(errno);
        cleanup();
        return false;
    }
    if (::rename((tdir / (name.base + ".CFG")).c_str(), cfg.c_str()) != 0) {
        problem = cfg.string() + ": cannot put in place: " + std::strerror(errno);
        if (had_dat ? ::rename(kept.c_str(), dat.c_str()) != 0 : ::unlink(dat.c_str()) != 0)
            problem += "; " + dat.string() + " could not be put back";
        cleanup();
        return false;
    }
    cleanup();
    return true;
}

} // namespace tarvik::convert
