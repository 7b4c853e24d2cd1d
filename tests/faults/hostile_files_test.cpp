// The whole program given files that are no files: a FIFO nobody writes, or a link to an
// endless device, as TARVIK.CFG, as a design's CFG or DAT file, and as the dataset a Load
// names; and endless or hostile scripts. Each must end (no open or read that waits for ever,
// no memory in proportion to the input) with the program's usual outcome for a file that
// cannot be read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/fault_process.h"

namespace {

using namespace tarvik::faults;
using namespace std::chrono_literals;

constexpr const char* fatal_config_line = "FATAL ERROR accessing config file. Aborting!";

std::string describe(const outcome& o) {
    std::ostringstream s;
    if (o.hung) s << "hung (killed by the test); ";
    if (o.exited)
        s << "exit " << o.exit_code;
    else
        s << "signal " << o.signal_number;
    s << "\n--- stdout ---\n"
      << o.out.substr(0, 2000) << "--- stderr ---\n"
      << o.err.substr(0, 2000);
    return s.str();
}

enum class special { fifo, link_to_zero, link_to_urandom };

void make_special(const fs::path& p, special kind) {
    switch (kind) {
    case special::fifo: ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p; break;
    case special::link_to_zero: fs::create_symlink("/dev/zero", p); break;
    case special::link_to_urandom: fs::create_symlink("/dev/urandom", p); break;
    }
}

// The special file is still what it was: nothing replaced it with a plain file.
void expect_left_alone(const fs::path& p, special kind) {
    if (kind == special::fifo) {
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(p))) << p;
    } else {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(p))) << p;
    }
}

enum class which_file { main_cfg, design_cfg, design_dat, loaded_dat };
enum class expected { fatal_line, goes_on };

struct special_case {
    const char* name;
    which_file file;
    special kind;
    expected outcome;
};
void PrintTo(const special_case& c, std::ostream* os) {
    *os << c.name;
}

class special_file : public ::testing::TestWithParam<special_case> {};

TEST_P(special_file, is_a_file_that_cannot_be_read_and_is_left_alone) {
    const special_case& c = GetParam();
    temp_dir root("special");
    const fs::path work = root.path() / "work";
    fs::create_directory(work);
    const std::string design_dat(16385 * 2, '\x11');
    fs::path target;
    switch (c.file) {
    case which_file::main_cfg: target = work / "TARVIK.CFG"; break;
    case which_file::design_cfg:
        write_file(work / "TARVIK.CFG", "design_name = RUN\r\n");
        write_file(work / "RUN.DAT", design_dat);
        target = work / "RUN.CFG";
        break;
    case which_file::design_dat:
        write_file(work / "TARVIK.CFG", "design_name = RUN\r\n");
        write_file(work / "RUN.CFG", "zoom = 4\r\n");
        target = work / "RUN.DAT";
        break;
    case which_file::loaded_dat:
        write_file(work / "LOADME.CFG", "zoom = 4\r\n");
        target = work / "LOADME.DAT";
        break;
    }
    make_special(target, c.kind);
    std::string script = "idle\nkey F2\nidle\n";
    if (c.file == which_file::loaded_dat) script += "key i\nkey l\ntype loadme\nkey Enter\nidle\n";
    script += "key Esc\n";
    write_file(root.path() / "script.txt", script);
    launch how;
    how.cwd = work;
    how.args = {"--headless", "--script=" + (root.path() / "script.txt").string(),
                "--time-scale=0.01", "--printer=" + (root.path() / "LPT1.PRN").string()};
    process p(how);
    const outcome o = p.wait(60s);
    EXPECT_FALSE(o.hung) << describe(o);
    // The fatal line ends the program with status 1.
    const int status = c.outcome == expected::fatal_line ? 1 : 0;
    EXPECT_TRUE(o.exited && o.exit_code == status) << describe(o);
    EXPECT_EQ(o.err.find("bad_alloc"), std::string::npos) << describe(o);
    expect_left_alone(target, c.kind);
    if (c.outcome == expected::fatal_line) {
        EXPECT_NE(o.out.find(fatal_config_line), std::string::npos) << describe(o);
        return;
    }
    EXPECT_EQ(o.out.find(fatal_config_line), std::string::npos) << describe(o);
    // The program went on to its end: the change made after start-up was saved, and the
    // settings of the dataset that could not be read were not applied.
    const std::string saved = read_file(work / "TARVIK.CFG");
    EXPECT_NE(saved.find("zoom = 2"), std::string::npos) << saved;
}

INSTANTIATE_TEST_SUITE_P(
    faults, special_file,
    ::testing::Values(
        special_case{"main_cfg_fifo", which_file::main_cfg, special::fifo, expected::fatal_line},
        special_case{"main_cfg_link_to_dev_zero", which_file::main_cfg, special::link_to_zero,
                     expected::fatal_line},
        special_case{"main_cfg_link_to_dev_urandom", which_file::main_cfg, special::link_to_urandom,
                     expected::fatal_line},
        special_case{"design_cfg_fifo", which_file::design_cfg, special::fifo,
                     expected::fatal_line},
        special_case{"design_cfg_link_to_dev_zero", which_file::design_cfg, special::link_to_zero,
                     expected::fatal_line},
        special_case{"design_dat_fifo", which_file::design_dat, special::fifo, expected::goes_on},
        special_case{"design_dat_link_to_dev_zero", which_file::design_dat, special::link_to_zero,
                     expected::goes_on},
        special_case{"loaded_dat_fifo", which_file::loaded_dat, special::fifo, expected::goes_on},
        special_case{"loaded_dat_link_to_dev_urandom", which_file::loaded_dat,
                     special::link_to_urandom, expected::goes_on}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
