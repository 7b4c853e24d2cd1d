// Runs the analyser headless from a script in a fresh temporary directory and collects
// what it left: exit status, standard output and error, screenshots and files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvik::test {

struct screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // colour numbers, row by row
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
bool read_screenshot(const std::filesystem::path& file, screenshot& out);

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

class scenario {
public:
    scenario();
    ~scenario();
    const std::filesystem::path& dir() const { return dir_; }
    // Writes a file into the run's directory.
    void write_file(const std::string& name, const std::string& bytes) const;
    std::string read_file(const std::string& name) const;
    bool exists(const std::string& name) const;
    // The runs' XDG_CONFIG_HOME, beside the directory (so it holds no options of the user's);
    // write_options_file puts TEXT in its tarvik/options.
    std::filesystem::path config_home() const;
    void write_options_file(const std::string& text) const;
    // Runs tarvik --headless --script=S (plus args) in the directory; the platform clock
    // runs fast unless args set --time-scale themselves.
    run_result run(const std::string& script, const std::vector<std::string>& args = {}) const;
    // Runs tarvik with exactly these arguments and no display (DISPLAY and WAYLAND_DISPLAY
    // unset), for the paths that must end before any window opens.
    run_result run_bare(const std::vector<std::string>& args) const;
    // The screenshot a script wrote with `shot NAME`.
    screenshot shot(const std::string& name) const;

private:
    std::filesystem::path dir_;
};

} // namespace tarvik::test
