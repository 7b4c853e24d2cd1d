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

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "files/config.h"
#include "files/dataset.h"
#include "files/defaults.h"
#include "platform/dos.h"
#include "platform/host.h"
#include "toolkit/widgets.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace fs = std::filesystem;

namespace tarvik::convert {
namespace {

constexpr std::uintmax_t dat_bytes = 2u * dataset_words;

// Runs the program's file routines with the current directory set to `dir`: they form
// their file names from the design name by stripping everything from its first ".", so
// a directory part must not reach them. The previous directory comes back on return.
class in_directory {
public:
    explicit in_directory(const std::string& dir) {
        saved_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok_ = saved_ >= 0 && ::chdir(dir.c_str()) == 0;
        if (!ok_) err_ = errno;
    }
    ~in_directory() {
        if (saved_ >= 0) {
            if (::fchdir(saved_) != 0) std::perror("tarvik-convert: back to the directory");
            ::close(saved_);
        }
    }
    in_directory(const in_directory&) = delete;
    in_directory& operator=(const in_directory&) = delete;
    bool ok() const { return ok_; }
    int error() const { return err_; }

private:
    int saved_ = -1;
    bool ok_ = false;
    int err_ = 0;
};

bool regular_file(const fs::path& p, std::uintmax_t& size) {
    std::error_code ec;
    const auto st = fs::status(p, ec);
    if (ec || !fs::is_regular_file(st)) return false;
    size = fs::file_size(p, ec);
    return !ec;
}

// The analyzer state a dataset's files describe, as the tool's plain values.
void state_to_dataset(dataset& d) {
    for (int i = 0; i < dataset_words; ++i) d.words[static_cast<std::size_t>(i)] = get_sample(i);
    for (int k = 0; k < 16; ++k)
        d.names[static_cast<std::size_t>(k)] = layout.signal_name[k + 1].get_name();
    d.scope_mode = captured.scope_mode;
    // The period of the program's own time read-outs, which follow timebase. store_time is
    // not the period of the samples: a Scope capture leaves it as it was.
    d.timebase = settings.timebase;
    d.clk = captured.clk;
    d.trigger_point = captured.trigger_point;
}

void dataset_to_state(const dataset& d, const std::string& base) {
    set_defaults();
    for (int i = 0; i < dataset_words; ++i)
        set_sample(static_cast<std::uint16_t>(i), d.words[static_cast<std::size_t>(i)]);
    for (int k = 0; k < 16; ++k)
        layout.signal_name[k + 1].set_name(d.names[static_cast<std::size_t>(k)]);
    captured.scope_mode = static_cast<std::int16_t>(d.scope_mode);
    settings.width_mode = 4;
    view.signals_per_screen = 16;
    settings.timebase = static_cast<std::uint16_t>(d.timebase);
    captured.store_time = static_cast<std::int16_t>(d.timebase);
    captured.clk = d.clk;
    captured.trigger_point = d.trigger_point;
    // The view a Run command leaves: the trigger in the middle of a 1X screen, the X cursor
    // on it and the Y cursor four samples after it.
    view.zoom = 1;
    view.x_inc = 1;
    constexpr int screen_samples = 514;
    view.x_offset = std::clamp<std::int32_t>(d.trigger_point - screen_samples / 2, 0,
                                             buffer_size - screen_samples);
    view.x_cursor = static_cast<std::int16_t>(d.trigger_point);
    view.y_cursor = static_cast<std::int16_t>(d.trigger_point + 4);
    settings.design_name = base;
    settings.prt_port = 0x378; // the port the program takes when no card is active
}

// Writes the dataset with the program's savers in the current directory, then reads it
// back with its loaders: true when what comes back is what was meant.
bool write_and_check(const dataset& d, const std::string& base, const fs::path& where) {
    dataset_to_state(d, base);
    if (!put_cfg(base + ".CFG")) return false;
    save_data();
    std::uintmax_t size = 0;
    if (!regular_file(where / (base + ".DAT"), size) || size != dat_bytes) return false;
    set_defaults();
    if (!load_design_data(base)) return false;
    load_design_cfg(base);
    dataset back;
    state_to_dataset(back);
    if (back.words != d.words || back.scope_mode != d.scope_mode || back.timebase != d.timebase ||
        back.trigger_point != d.trigger_point)
        return false;
    return back.names == d.names;
}

} // namespace

program_world::program_world() {
    host::options opts;
    opts.headless = true;
    opts.no_mouse = true;
    opts.source = "static:FFFF";
    opts.lpt = {{0x378, "sim"}, {0x278, "sim"}, {0x3BC, "sim"}};
    // The loaders pause on their messages; nobody watches them here.
    host::set_time_scale(0.0001);
    machine_ = std::make_unique<host::test_machine>(opts);
    capture_unit_init();
    set_defaults();
}

program_world::~program_world() {
    capture_unit_done();
    machine_.reset();
}

bool split_dataset_name(const std::string& arg, dataset_name& out, std::string& problem) {
    const fs::path p(arg);
    std::string typed = p.filename().string();
    strip_file_type(typed);
    std::string base = typed;
    upstring(base);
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
    if (dat_size < dat_bytes) {
        problem = dat.string() + ": " + std::to_string(dat_size) + " bytes, a dataset holds " +
                  std::to_string(dat_bytes);
        return false;
    }
    in_directory here(name.dir);
    if (!here.ok()) {
        problem = name.dir + ": " + std::strerror(here.error());
        return false;
    }
    try {
        set_defaults();
        if (!load_design_data(name.base)) {
            problem = dat.string() + ": cannot be read";
            return false;
        }
        load_design_cfg(name.base);
    } catch (const program_halt&) {
        problem = cfg.string() + ": cannot be read";
        return false;
    }
    state_to_dataset(out);
    return true;
}

bool save_dataset(const dataset_name& name, const dataset& d, std::string& problem) {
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
    bool ok = false;
    {
        in_directory here(tmp);
        if (!here.ok()) {
            problem = tmp + ": " + std::strerror(here.error());
            cleanup();
            return false;
        }
        try {
            ok = write_and_check(d, name.base, tdir);
        } catch (const program_halt&) {
            ok = false;
        }
    }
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
