// Start-up, shutdown and the host's handling of bad input, run as a user would.
#include <gtest/gtest.h>

#include <filesystem>

#include "scenario.h"

namespace tarvik::test {
namespace {

std::size_t files_in(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST(Startup, ShotOfTheFirstScreenIsAPalettePngOfColourNumbers) {
    scenario s;
    const auto r = s.run("idle\nshot a.png\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const screenshot shot = s.shot("a.png");
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 480);
    for (auto p : shot.pixels) ASSERT_LT(p, 16);
    // The frame: two black rectangles on light grey, joined 30 pixels from the corners.
    EXPECT_EQ(shot.at(2, 2), 0);
    EXPECT_EQ(shot.at(637, 477), 0);
    EXPECT_EQ(shot.at(12, 240), 0);
    EXPECT_EQ(shot.at(7, 7), 7);
    EXPECT_EQ(shot.at(30, 7), 0);
    EXPECT_EQ(shot.at(31, 7), 7);
}

TEST(Startup, EscSavesTheConfigurationWithTheBanner) {
    scenario s;
    const auto r = s.run("idle\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(s.exists("TARVIK.CFG"));
    const std::string cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(cfg.rfind("Tarvik v1.11 - 05/22/2000", 0), 0u) << cfg;
    EXPECT_NE(cfg.find("design_name = UNKNOWN\r\n"), std::string::npos) << cfg;
}

TEST(Startup, ScriptUsedUpEndsTheProgramAsClosingTheWindowDoes) {
    scenario s;
    const auto r = s.run("idle\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(s.exists("TARVIK.CFG"));
}

TEST(Startup, BadHostInputStopsBeforeAnyWindowAndWritesNothing) {
    struct bad_case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const bad_case cases[] = {
        {"unknown option", {"--frobnicate"}, 2},
        {"missing script", {"--headless", "--script=does-not-exist.txt"}, 3},
        // No window and no script: nothing could ever give the program a key.
        {"headless without a script", {"--headless"}, 2},
        {"headless without a script, other options", {"--no-mouse", "--headless", "/MONO"}, 2},
    };
    for (const auto& c : cases) {
        scenario s;
        const auto r = s.run_bare(c.args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_FALSE(r.err.empty()) << c.what;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        EXPECT_EQ(files_in(s.dir()), 0u) << c.what;
    }
}

// A bad --source is one line on standard error, starting "tarvik:" like every other
// complaint about the command line, whether the option's form or the source itself fails.
TEST(Startup, BadSourceIsOneLineStartingWithTheProgramsName) {
    for (const char* source :
         {"bogus", "static:XYZ", "counter:0", "uart:9600:", "vcd:does-not-exist.vcd", "vcd:."}) {
        scenario s;
        s.write_file("empty.script", "");
        const auto r =
            s.run_bare({"--headless", "--script=empty.script", std::string("--source=") + source});
        EXPECT_EQ(r.status, 2) << source;
        EXPECT_EQ(r.err.rfind("tarvik: ", 0), 0u) << source << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << source << ": " << r.err;
    }
}

TEST(Startup, UnparsableScriptLineIsAScriptError) {
    scenario s;
    const auto r = s.run("idle\nfrobnicate 12\nkey Esc\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("frobnicate"), std::string::npos) << r.err;
    EXPECT_FALSE(s.exists("TARVIK.CFG"));
}

// Without a display the program's own line stands on standard output; the run fails
// (status 1, so that `... && tarvik` does not pass over it), and one line on standard error
// says why (which variables) and what to do instead.
TEST(Startup, WithoutADisplayTheRunFailsAndSaysWhyAndWhatToDo) {
    scenario s;
    const auto r = s.run_bare({"--time-scale=0.001"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "Graphics initialization error: Only VGA video supported.\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
#ifdef TARVIK_EXE_HAS_WINDOW
    const std::vector<std::string> words = {"tarvik: no display", "DISPLAY", "WAYLAND_DISPLAY",
                                            "--headless --script=FILE"};
#else
    const std::vector<std::string> words = {"tarvik: this build has no window",
                                            "--headless --script=FILE"};
#endif
    for (const auto& word : words)
        EXPECT_NE(r.err.find(word), std::string::npos) << word << ": " << r.err;
    EXPECT_FALSE(s.exists("TARVIK.CFG"));
}

// A real port that cannot be opened is the host's line: standard error, never standard
// output, where the program's own console texts go.
TEST(Startup, TheHostsLinesGoToStandardError) {
    scenario s;
    const auto r = s.run("idle\nkey Esc\n", {"--lpt=278:/dev/tarvik-no-such-port"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("/dev/tarvik-no-such-port"), std::string::npos) << r.err;
}

// Host options may stand in the options file, one a line; the command line overrides them
// (also a port choice for the same base), and a bad line names the file and its number.
TEST(Startup, TheOptionsFileGivesHostOptionsThatTheCommandLineOverrides) {
    const std::string hard_copy = "idle\nkey F1\nidle\nkey Esc\n";
    {
        scenario s;
        s.write_options_file("# printer and mouse\n\n  --printer=from-file.prn  \n--no-mouse\n");
        const auto r = s.run(hard_copy);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(s.read_file("from-file.prn").empty());
        EXPECT_NE(r.out.find("No mouse detected."), std::string::npos) << r.out;
    }
    {
        scenario s;
        s.write_options_file("--printer=from-file.prn\n");
        const auto r = s.run(hard_copy, {"--printer=from-command-line.prn"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(s.exists("from-file.prn"));
        EXPECT_FALSE(s.read_file("from-command-line.prn").empty());
    }
    {
        // The file's real port is replaced by the command line's simulated one: no line about
        // a device that cannot be opened.
        scenario s;
        s.write_options_file("--lpt=278:/dev/tarvik-no-such-port\n");
        const auto r = s.run("idle\nkey Esc\n", {"--lpt=278:sim"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("tarvik-no-such-port"), std::string::npos) << r.err;
    }
    struct bad_line {
        const char* text;
        const char* named; // what the one line must say
    };
    const bad_line bad[] = {
        {"--no-mouse\n--frobnicate\n", "line 2"},
        {"/MONO\n", "line 1"},
        {"--scale=99\n", "--scale"},
        {"--help\n", "line 1"},
    };
    for (const auto& b : bad) {
        scenario s;
        s.write_options_file(b.text);
        const auto r = s.run("idle\nkey Esc\n");
        EXPECT_EQ(r.status, 2) << b.text;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find((s.config_home() / "tarvik" / "options").string()), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(b.named), std::string::npos) << r.err;
        EXPECT_FALSE(s.exists("TARVIK.CFG")) << b.text;
    }
}

TEST(Startup, NoMouseNoticeIsPrintedOnce) {
    scenario s;
    const auto r = s.run("idle\nkey Esc\n", {"--no-mouse"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string notice =
        "No mouse detected. Mouse functions may be accessed from the keyboard.\n";
    const auto first = r.out.find(notice);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(notice, first + 1), std::string::npos);
}

// The left column of level boxes is drawn in the box colour (white), in monochrome in the
// foreground colour (black): a pixel inside the band of trace 0 tells which.
TEST(Startup, SlashSwitchesComeOnlyFromTheProgramsOwnArguments) {
    struct switch_case {
        std::vector<std::string> args;
        bool mono;
    };
    const switch_case cases[] = {
        {{}, false},
        {{"x/mono"}, true},
        {{"mono"}, false},
        {{"/CaptureMono"}, true},
        {{"--printer=/tmp/MONO/out.prn"}, false},
        {{"--shell=/bin/special/MONO"}, false},
    };
    for (const auto& c : cases) {
        scenario s;
        const auto r = s.run("idle\nshot a.png\nkey Esc\n", c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const screenshot shot = s.shot("a.png");
        EXPECT_EQ(shot.at(104, 55) == 0, c.mono) << (c.args.empty() ? "" : c.args[0]);
    }
}

} // namespace
} // namespace tarvik::test
