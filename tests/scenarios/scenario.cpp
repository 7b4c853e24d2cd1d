/*
 * Runs the program under test as a child process in a throwaway directory and hands back its exit
 * status, output, files and screenshots. A test writes its input files first, then calls run or
 * run_bare; both go through spawn, which blocks until the child has ended. Results must be read
 * while the scenario object lives, because its destructor deletes the directory.
 */
#include "scenario.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvik::test {
namespace fs = std::filesystem;

bool read_screenshot(const fs::path& file, screenshot& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
    // Keep the colour indices as they are stored.
    if ((image.format & PNG_FORMAT_FLAG_COLORMAP) == 0) {
        png_image_free(&image);
        return false;
    }
    // Set before the size macros below, which depend on it: with this format a pixel is one index
    // byte, so 640 x 480 needs 307200 bytes.
    image.format = PNG_FORMAT_RGB_COLORMAP;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    std::vector<std::uint8_t> colormap(PNG_IMAGE_COLORMAP_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, colormap.data());
    png_image_free(&image);
    return ok;
}

scenario::scenario() {
    // A writable array, because mkdtemp replaces the X's in place.
    char templ[] = "/tmp/tarvik-scenario-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
}

scenario::~scenario() {
    // The error_code overloads keep a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::remove_all(config_home(), ec);
}

fs::path scenario::config_home() const {
    // A sibling of the scenario directory, so a listing of that directory doesn't show it.
    return dir_.parent_path() / (dir_.filename().string() + ".config");
}

void scenario::write_options_file(const std::string& text) const {
    fs::create_directories(config_home() / "tarvik");
    std::ofstream f(config_home() / "tarvik" / "options", std::ios::binary);
    f << text;
}

void scenario::write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream f(dir_ / name, std::ios::binary);
    f << bytes;
}

std::string scenario::read_file(const std::string& name) const {
    // A file that can't be opened reads as "", just like an empty one; exists tells them apart.
    std::ifstream f(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool scenario::exists(const std::string& name) const {
    return fs::exists(dir_ / name);
}

namespace {
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}
} // namespace

namespace {
run_result spawn(const fs::path& dir, const fs::path& config_home,
                 const std::vector<std::string>& argv_in, bool no_display) {
    std::vector<std::string> argv_store = argv_in;
    const fs::path out_file = dir.parent_path() / (dir.filename().string() + ".out");
    const fs::path err_file = dir.parent_path() / (dir.filename().string() + ".err");
    run_result result;
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit so that it doesn't flush stdio buffers copied from the
        // test process. Status 126 means the set-up failed, 127 that execv did.
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::FILE* o = std::freopen(out_file.c_str(), "w", stdout);
        std::FILE* e = std::freopen(err_file.c_str(), "w", stderr);
        if (!o || !e) _exit(126);
        // The run's own options file, never the user's.
        setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
        if (no_display) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
        }
        std::vector<char*> argv;
        for (auto& s : argv_store) argv.push_back(s.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal becomes 128 plus its number, so signal 11 gives 139.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = slurp(out_file);
    result.err = slurp(err_file);
    fs::remove(out_file);
    fs::remove(err_file);
    return result;
}
} // namespace

run_result scenario::run_bare(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{TARVIK_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn(dir_, config_home(), argv, true);
}

run_result scenario::run(const std::string& script, const std::vector<std::string>& args) const {
    const fs::path script_file = dir_.parent_path() / (dir_.filename().string() + ".script");
    {
        // The inner scope closes the stream, so the whole script is on disk before the child
        // starts.
        std::ofstream f(script_file);
        f << script;
    }
    std::vector<std::string> argv_store{TARVIK_EXE, "--headless",
                                        "--script=" + script_file.string()};
    bool scaled = false;
    // Matches the prefix only, so a caller's "--time-scale=1" suppresses the fast default.
    for (const auto& a : args) scaled = scaled || a.rfind("--time-scale", 0) == 0;
    if (!scaled) argv_store.emplace_back("--time-scale=0.001");
    argv_store.insert(argv_store.end(), args.begin(), args.end());

    run_result result = spawn(dir_, config_home(), argv_store, false);
    fs::remove(script_file);
    return result;
}

screenshot scenario::shot(const std::string& name) const {
    screenshot s;
    // Throwing stops a test from comparing empty pictures.
    if (!read_screenshot(dir_ / name, s)) throw std::runtime_error("cannot read " + name);
    return s;
}

} // namespace tarvik::test
