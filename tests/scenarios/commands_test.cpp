// The working screen's commands end to end: Run, Scope, set-up, keys and mouse, driven
// from scripts with the simulated port's signal sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scenario.h"

namespace tarvik::test {
namespace {

// The value of "key = value" in a saved configuration, or "" when the key is missing.
std::string cfg_value(const std::string& cfg, const std::string& key) {
    const std::string prefix = key + " = ";
    std::size_t pos = 0;
    while ((pos = cfg.find(prefix, pos)) != std::string::npos) {
        if (pos == 0 || cfg[pos - 1] == '\n') {
            const auto start = pos + prefix.size();
            const auto end = cfg.find('\r', start);
            return cfg.substr(start, end - start);
        }
        pos += prefix.size();
    }
    return "";
}

long cfg_number(const std::string& cfg, const std::string& key) {
    return std::stol(cfg_value(cfg, key));
}

// Distances between the edges of trace 0: an edge is a full-height vertical line, so it
// shows at the trace's mid-height row, where nothing else is drawn.
std::vector<int> edge_gaps(const screenshot& s, int y_mid, int x0, int x1) {
    std::vector<int> gaps;
    int last = -1;
    for (int x = x0; x <= x1; ++x) {
        if (s.at(x, y_mid) == 0) continue;
        if (last >= 0) gaps.push_back(x - last);
        last = x;
    }
    return gaps;
}

TEST(Run, WithoutTriggerShowsTheBufferFromSampleZero) {
    scenario s;
    const auto r = s.run("idle\nkey r\nidle\nkey Esc\n", {"--source=static:0F0F"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(cfg_number(cfg, "trigger_point"), 0);
    EXPECT_EQ(cfg_number(cfg, "x_offset"), 0);
    EXPECT_EQ(cfg_number(cfg, "x_cursor"), 0);
    EXPECT_EQ(cfg_number(cfg, "y_cursor"), 4);
}

TEST(Run, TriggerSetInTheDialogIsCentredInTheDataArea) {
    // Bit 12 of a counter stepping every 50 us: the trigger falls somewhere in the buffer;
    // wherever it is, the view follows the rule: centred unless near an end.
    scenario s;
    const auto r = s.run("idle\nkey w\nkey C\nkey C\nkey Enter\nidle\nkey r\nidle\nkey Esc\n",
                         {"--source=counter:50"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(cfg_value(cfg, "trigger_word"), "1000H");
    EXPECT_EQ(cfg_value(cfg, "trigger_mask"), "1000H");
    const long tp = cfg_number(cfg, "trigger_point");
    long expected = tp - 257;
    if (expected < 0) expected = 0;
    if (expected > 16384 - 514) expected = 16384 - 514;
    EXPECT_EQ(cfg_number(cfg, "x_offset"), expected);
    EXPECT_EQ(cfg_number(cfg, "x_cursor"), tp);
    EXPECT_EQ(cfg_number(cfg, "y_cursor"), tp + 4);
}

TEST(Run, StaticSourceTriggersOnItsFirstSample) {
    scenario s;
    const auto r = s.run("idle\nkey w\nkey 0\nkey 0\nkey Enter\nidle\nkey r\nidle\nkey Esc\n",
                         {"--source=static:0001"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(cfg_value(cfg, "trigger_mask"), "0001H");
    EXPECT_EQ(cfg_number(cfg, "trigger_point"), 0);
    EXPECT_EQ(cfg_number(cfg, "x_offset"), 0);
}

// Every gap between edges is one of `allowed`: the simulated machine samples exactly at its
// ticks, so a counter's steps show as the whole samples that their length in periods gives.
void expect_gaps_in(const std::vector<int>& gaps, std::initializer_list<int> allowed) {
    for (const int g : gaps)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), g), allowed.end()) << "gap " << g;
}

TEST(Run, CounterStepsFollowTheTimebase) {
    {
        scenario s;
        // 50 us, the default timebase: a counter stepping every 1 ms steps every 20 samples.
        const auto r = s.run("idle\nkey r\nidle\nshot a.png\nkey Esc\n", {"--source=counter:1000"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto runs = edge_gaps(s.shot("a.png"), 55, 130, 600);
        ASSERT_GE(runs.size(), 10u);
        expect_gaps_in(runs, {20, 21}); // 1000 / 49.447 = 20.2 samples a step
    }
    {
        scenario s;
        // 200 us: two steps down from 50 us in the timebase dialog; the capture takes
        // 3.3 s of real time and the counter steps every 5 samples.
        const auto r = s.run("idle\nkey t\nkey Down\nkey Down\nkey Enter\n"
                             "idle\nkey r\nwait 3500\nidle 30\nshot a.png\nkey Esc\n",
                             {"--source=counter:1000"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(cfg_number(s.read_file("TARVIK.CFG"), "timebase"), 4);
        const auto runs = edge_gaps(s.shot("a.png"), 55, 130, 600);
        ASSERT_GE(runs.size(), 60u);
        expect_gaps_in(runs, {5, 6}); // 1000 / 199.47 = 5.01 samples a step
    }
}

TEST(Run, AKeyWhileWaitingForTheTriggerEndsTheCaptureAndRunsAsACommand) {
    scenario s;
    // Signal 0 high is never seen on a static 0000 source.
    const auto r = s.run("idle\nkey w\nkey 0\nkey 0\nkey Enter\nidle\nkey r\nwait 300\nkey Esc\n",
                         {"--source=static:0000"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(cfg_number(cfg, "trigger_point"), 0);
    EXPECT_EQ(cfg_number(cfg, "x_offset"), 0);
}

// A port with no device reads all ones, as a PC's bus answers it: a capture from it fills
// and ends as any other, at FAST and timed, in Run and in Scope, whether the host option
// left the port out or the design names a port the machine has not got.
struct absent_port_case {
    const char* name;
    std::vector<std::string> args;
    std::string timebase;
    std::string keys;   // the capture's keys after the first idle
    std::string design; // a design whose CFG names 0278H, or ""
};

TEST(Run, ACaptureFromAnAbsentPortFillsWithAllOnesAndEnds) {
    const absent_port_case cases[] = {
        {"Run at FAST, --lpt=378:none", {"--lpt=378:none"}, "1", "key r\nidle\n", ""},
        {"Run at 50 us, --lpt=378:none", {"--lpt=378:none"}, "2", "key r\nidle\n", ""},
        {"Scope at 50 us, --lpt=378:none",
         {"--lpt=378:none"},
         "2",
         "key s\nwait 300\nkey x\nidle\n",
         ""},
        {"Run at 50 us, a design on 0278H", {}, "2", "key r\nidle\n", "ABSENT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scenario s;
        std::string cfg = "timebase = " + c.timebase + "\r\nwidth_mode = 4\r\n";
        if (!c.design.empty()) {
            cfg += "design_name = " + c.design + "\r\n";
            s.write_file(c.design + ".CFG", "prt_port = 0278H\r\ntimebase = 2\r\n");
            s.write_file(c.design + ".DAT", std::string(16385 * 2, '\0'));
        }
        s.write_file("TARVIK.CFG", cfg);
        const auto r = s.run("idle\n" + c.keys + "key Esc\n", c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.design.empty()) continue;
        // 16 bit from all ones: the control and status lines at their pins, FFh on the data.
        const std::string dat = s.read_file(c.design + ".DAT");
        ASSERT_EQ(dat.size(), 16385u * 2);
        EXPECT_EQ(static_cast<std::uint8_t>(dat[0]), 0x74);
        EXPECT_EQ(static_cast<std::uint8_t>(dat[1]), 0xFF);
        EXPECT_EQ(static_cast<std::uint8_t>(dat[2 * 16383]), 0x74);
    }
}

TEST(Run, WidthOrTimebaseFromOutsideTheirTablesIsRefusedAndChangesNothing) {
    // A configuration file can bring a width code or a timebase the engine has no routine
    // for; Run and Scope then say so for 3 s and leave the capture and the view alone.
    struct bad_case {
        std::string line, replacement, text_key;
    };
    for (const auto& c : {bad_case{"width_mode = 4", "width_mode = 7", "r"},
                          bad_case{"timebase = 2", "timebase = 7", "s"}}) {
        scenario s;
        ASSERT_EQ(s.run("idle\nkey Esc\n").status, 0);
        std::string cfg = s.read_file("TARVIK.CFG");
        const auto at = cfg.find(c.line);
        ASSERT_NE(at, std::string::npos);
        cfg.replace(at, c.line.size(), c.replacement);
        s.write_file("TARVIK.CFG", cfg);
        const auto r = s.run("idle\nshot a.png\nkey " + c.text_key +
                                 "\nwait 400\nshot m.png\nwait 4000\nidle\nshot b.png\nkey Esc\n",
                             {"--time-scale=1", "--source=counter:50"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(s.shot("a.png").pixels, s.shot("m.png").pixels)
            << "no message for " << c.replacement;
        EXPECT_EQ(s.shot("a.png").pixels, s.shot("b.png").pixels) << c.replacement;
        const std::string after = s.read_file("TARVIK.CFG");
        EXPECT_EQ(cfg_number(after, "scope_mode"), 0) << c.replacement;
    }
}

TEST(Scope, RunsUntilAKeyWhichIsDiscardedAndRebuildsTheStatusPanel) {
    scenario s;
    const auto r = s.run("idle\nshot before.png\nkey s\nwait 300\nkey Space\nidle\n"
                         "shot after.png\nkey Esc\n",
                         {"--source=counter:10"});
    ASSERT_EQ(r.status, 0) << r.err;
    const screenshot before = s.shot("before.png");
    const screenshot after = s.shot("after.png");
    // The status panel (390 .. 459) and the bottom line come back as they were.
    for (int y = 390; y < 480; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(before.at(x, y), after.at(x, y)) << x << "," << y;
    const std::string cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(cfg_number(cfg, "scope_mode"), 7);
}

TEST(Setup, SixteenBitOnAPortWithoutInputDirectionWarnsAndStillSetsIt) {
    scenario s;
    const auto r = s.run("idle\nkey c\nkey w\nkey 8\nidle\nkey c\nkey w\nkey 1\nidle\n"
                         "shot warn.png\nkey Space\nidle\nkey Esc\n",
                         {"--lpt=378:sim-spp"});
    ASSERT_EQ(r.status, 0) << r.err;
    const screenshot warn = s.shot("warn.png");
    // The warning window: filled in the back colour, framed 5 pixels inside its edge.
    EXPECT_EQ(warn.at(154 + 5, 239 + 50), 0);
    EXPECT_EQ(warn.at(154 + 320 - 5, 239 + 50), 0);
    EXPECT_EQ(warn.at(154 + 2, 239 + 50), 7);
    EXPECT_EQ(cfg_number(s.read_file("TARVIK.CFG"), "width_mode"), 4);
}

TEST(Setup, WidthDialogKeys) {
    // From 16 bit, the default. The highlight wraps at both ends; Esc keeps the width.
    struct keys_case {
        std::string keys;
        long width;
    };
    for (const auto& c :
         {keys_case{"key c\nkey w\nkey 4\n", 1}, keys_case{"key c\nkey w\nkey b\n", 3},
          keys_case{"key c\nkey w\nkey Down\nkey Enter\n", 1},
          keys_case{"key c\nkey w\nkey Up\nkey Enter\n", 3},
          keys_case{"key c\nkey Enter\nkey Up\nkey Up\nkey Enter\n", 2},
          keys_case{"key c\nkey w\nkey Esc\n", 4}}) {
        scenario s;
        const auto r = s.run("idle\n" + c.keys + "idle\nkey Esc\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(cfg_number(s.read_file("TARVIK.CFG"), "width_mode"), c.width) << c.keys;
    }
}

TEST(Setup, AnAbsentPortWarnsAndKeepsTheOldPort) {
    scenario s;
    const auto r = s.run("idle\nkey c\nkey p\nkey 3\nidle\nshot warn.png\nkey Space\nidle\n"
                         "key Esc\nidle\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const screenshot warn = s.shot("warn.png");
    EXPECT_EQ(warn.at(219 + 5, 239 + 20), 0);
    EXPECT_EQ(warn.at(219 + 320 - 5, 239 + 20), 0);
    EXPECT_EQ(cfg_value(s.read_file("TARVIK.CFG"), "prt_port"), "0378H");
}

// Every signal source leaves the port's control lines free while the port drives them,
// as a circuit on an open-collector port does until a capture switches it to input: the
// start-up test of the port named in TARVIK.CFG and the set-up dialog's test both pass.
TEST(Setup, EverySourcePassesThePortTests) {
    for (const char* source :
         {"demo", "counter:1000", "static:0000", "static:FFF0", "uart:9600:Hi"}) {
        SCOPED_TRACE(source);
        scenario s;
        s.write_file("TARVIK.CFG", "prt_port = 0378H\r\n");
        const auto r = s.run("idle\nkey c\nkey p\nkey 2\nidle\nkey Esc\nidle\nkey Esc\n",
                             {std::string("--source=") + source, "--lpt=278:sim"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "") << "no port fault at start-up";
        EXPECT_EQ(cfg_value(s.read_file("TARVIK.CFG"), "prt_port"), "0278H")
            << "the set-up dialog takes the port";
    }
}

TEST(Setup, WithACaptureCardTheConfigCommandDoesNothing) {
    scenario s;
    const auto r = s.run("idle\nshot a.png\nkey c\nidle\nclick 254 27\nidle\nshot b.png\nkey Esc\n",
                         {"--zr16=300"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.shot("a.png").pixels, s.shot("b.png").pixels);
    EXPECT_EQ(cfg_value(s.read_file("TARVIK.CFG"), "zr16_port"), "0300H");
}

TEST(Keyboard, PlainShiftedAndAltLettersRunTheSameCommand) {
    scenario s;
    const auto r =
        s.run("idle\nkey a\ntype One\nkey Enter\nidle\nkey B\ntype Two\nkey Enter\nidle\n"
              "key Alt-D\ntype Three\nkey Enter\nidle\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cfg = s.read_file("TARVIK.CFG");
    EXPECT_NE(cfg.find("\r\nOne\r\nTwo\r\nTrace 12\r\nThree\r\n"), std::string::npos) << cfg;
}

TEST(Keyboard, UnboundKeysDoNothing) {
    scenario s;
    const auto r = s.run("idle\nshot a.png\nkey Q\nkey P\nkey PgUp\nkey F6\nkey Up\nkey F3\nidle\n"
                         "shot b.png\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.shot("a.png").pixels, s.shot("b.png").pixels);
}

TEST(Keyboard, ZoomStepKeysUseTheirOwnRule) {
    // F2 from 1X: zoom 2 and 20 pixels a sample, so 25 samples on the screen, whatever
    // the zoom dialog would give. The zoom keys take the pan step from the number of
    // traces drawn: 4 in the first capture mode (4 div 2 = 2 samples), 16 after a 16-bit
    // Run (16 div 2 = 8 samples).
    struct zoom_case {
        std::string before;
        long pan_step;
    };
    for (const auto& c : {zoom_case{"", 2}, zoom_case{"key r\nidle\n", 8}}) {
        scenario s;
        const auto r =
            s.run("idle\n" + c.before + "key F2\nidle\nshot z.png\nkey Right\nidle\nkey Esc\n",
                  {"--source=counter:50"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string cfg = s.read_file("TARVIK.CFG");
        EXPECT_EQ(cfg_number(cfg, "zoom"), 2);
        EXPECT_EQ(cfg_number(cfg, "x_offset"), c.pan_step) << c.before;
        EXPECT_EQ(cfg_number(cfg, "x_cursor"), 1);
        EXPECT_EQ(cfg_number(cfg, "y_cursor"), 4);
        if (!c.before.empty()) {
            // The counter steps every sample at 50 us (every 50 us against a period of
            // 49.447 us: one sample in 90 sees no step): an edge every 20 pixels, at most
            // one gap of two samples in the 23 samples looked at.
            const auto runs = edge_gaps(s.shot("z.png"), 55, 130, 590);
            ASSERT_GE(runs.size(), 10u);
            expect_gaps_in(runs, {20, 40});
            EXPECT_LE(std::count(runs.begin(), runs.end(), 40), 1);
        }
    }
}

TEST(Mouse, AClickThatGrabsACursorOpensNothingElse) {
    // The X cursor of the first screen stands on sample 1, column 111; a press there and
    // a release without moving is a drag of no steps.
    scenario s;
    const auto r = s.run("idle\nshot a.png\nclick 111 200\nidle\nshot b.png\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.shot("a.png").pixels, s.shot("b.png").pixels);
    EXPECT_EQ(cfg_number(s.read_file("TARVIK.CFG"), "x_cursor"), 1);
}

TEST(Mouse, PanBarClicksShowTheStartAndTheEndOfTheBuffer) {
    scenario s;
    const auto r = s.run("idle\nclick 599 378\nidle\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(cfg_number(s.read_file("TARVIK.CFG"), "x_offset"), 16384 - 514);
    scenario t;
    const auto r2 = t.run("idle\nclick 599 378\nidle\nclick 124 378\nidle\nkey Esc\n");
    ASSERT_EQ(r2.status, 0) << r2.err;
    EXPECT_EQ(cfg_number(t.read_file("TARVIK.CFG"), "x_offset"), 0);
}

TEST(Mouse, RightPanButtonStepsThenRepeatsAfter750ms) {
    // Real time here: the first step at once, the second 750 ms later, then every 200 ms.
    struct hold_case {
        int hold_ms;
        long steps;
    };
    for (const hold_case c : {hold_case{350, 1}, hold_case{1050, 3}}) {
        scenario s;
        const auto r = s.run("idle\nmove 605 378\ndown left\nwait " + std::to_string(c.hold_ms) +
                                 "\nup left\nidle\nkey Esc\n",
                             {"--time-scale=1"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(cfg_number(s.read_file("TARVIK.CFG"), "x_offset"), 463 * c.steps) << c.hold_ms;
    }
}

// The left arrow steps at the press and then every 200 ms while the button stays down: a
// click steps once, as on the right arrow, and a hold repeats. From the end of the buffer
// (15870, the pan bar's right end), a step is 463 samples at 1X. For the clicks the
// platform clock runs five times slow, so that the release comes long before the pause
// after the first step is over (a second); for the hold it runs fast (2 ms pauses), so
// that a hold of a second repeats whatever the machine's load (at most to sample 0).
TEST(Mouse, LeftPanButtonStepsOnceForAClickAndRepeatsWhileHeld) {
    struct hold_case {
        int hold_ms;
        const char* time_scale;
        bool repeats; // else exactly one step
    };
    for (const hold_case c :
         {hold_case{30, "5", false}, hold_case{150, "5", false}, hold_case{1000, "0.01", true}}) {
        scenario s;
        const auto r = s.run("idle\nclick 599 378\nidle\nmove 116 378\ndown left\nwait " +
                                 std::to_string(c.hold_ms) + "\nup left\nidle\nkey Esc\n",
                             {std::string("--time-scale=") + c.time_scale});
        ASSERT_EQ(r.status, 0) << r.err;
        const long x_offset = cfg_number(s.read_file("TARVIK.CFG"), "x_offset");
        if (c.repeats) {
            EXPECT_LT(x_offset, 15870 - 463) << "held " << c.hold_ms << " ms";
            EXPECT_GE(x_offset, 0);
        } else {
            EXPECT_EQ(x_offset, 15870 - 463) << "a click of " << c.hold_ms << " ms";
        }
    }
}

// Every name drawn takes a click: the first screen draws all sixteen (its capture mode
// shows four traces), and before any capture a click on a name beyond the fourth renames
// it, trace 12 (the one no key renames) among them. Names stand 20 pixels apart from y 50.
TEST(Mouse, EveryNameOfTheFirstScreenTakesAClick) {
    for (const int trace : {3, 4, 12, 15}) {
        SCOPED_TRACE(trace);
        scenario s;
        const std::string name = "NEW" + std::to_string(trace);
        const auto r = s.run("idle\nclick 40 " + std::to_string(54 + 20 * trace) + "\nidle\ntype " +
                             name + "\nkey Enter\nidle\nkey Esc\n");
        ASSERT_EQ(r.status, 0) << r.err;
        // The names are saved in trace order: the new one follows the name before it.
        const int before = trace - 1;
        const std::string previous =
            (before < 10 ? "Trace  " : "Trace ") + std::to_string(before) + "\r\n";
        const std::string cfg = s.read_file("TARVIK.CFG");
        EXPECT_NE(cfg.find(previous + name + "\r\n"), std::string::npos) << cfg;
    }
}

// The driver reports the present; the script host waits for each mouse change to be taken.
// A click on a trace name opens the rename window, which reads keys only: the `idle` after
// it does not wait for the release nobody polls, and the release is seen once the command
// loop polls again (the window does not open twice). After a 16-bit Run.
// A script line has a length bound, and an endless script (/dev/zero has no line end) stops
// at its first line, named, status 3, before anything opens: the script is read a chunk at a
// time, never whole. A line at the bound is a line.
TEST(Scripts, AnOverlongOrEndlessLineIsRefusedNamingIt) {
    struct long_case {
        const char* name;
        std::string script; // empty: --script=/dev/zero
        int status;
        const char* error;
    };
    const long_case cases[] = {
        {"endless", "", 3, "script /dev/zero: line 1: longer than 4096 characters"},
        {"line 3 too long", "idle\n# a comment\n" + std::string(4097, 'k') + "\nkey Esc\n", 3,
         "line 3: longer than 4096 characters"},
        {"a comment at the bound", "idle\n#" + std::string(4095, 'c') + "\r\nkey Esc\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scenario s;
        const auto r =
            c.script.empty() ? s.run_bare({"--headless", "--script=/dev/zero"}) : s.run(c.script);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(s.exists("TARVIK.CFG"), c.status == 0);
    }
}

TEST(Scripts, IdleDoesNotWaitForAReleaseTheRenameWindowNeverPolls) {
    scenario s;
    const auto r =
        s.run("idle\nkey r\nidle\nclick 40 294\nidle\ntype CLK12\nkey Enter\nidle\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(s.read_file("TARVIK.CFG").find("\r\nCLK12\r\n"), std::string::npos);
}

// A first `click` acts where it says, although the program resets its driver (which centres
// the pointer) after the script has begun: here the right pan arrow, one step.
TEST(Scripts, AFirstClickLandsWhereItSays) {
    scenario s;
    const auto r = s.run("click 605 378\nidle\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(cfg_number(s.read_file("TARVIK.CFG"), "x_offset"), 463);
}

// In a first session the main file still holds the port 0000H it was created with; coming
// back from the Dos shell reads it again without a port alarm.
TEST(Scripts, TheDosShellOfAFirstSessionRaisesNoPortAlarm) {
    scenario s;
    const auto r = s.run("idle\nkey i\nidle\nkey d\nidle\nkey Esc\n", {"--shell=true"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Type EXIT to return to TARVIK."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("NOT RESPOMDING"), std::string::npos) << r.out;
}

// Closing (the script used up, as the window's close) inside the save-As name field ends
// the program as Esc in the command loop does: the half-typed name is not saved.
TEST(Scripts, ClosingInsideADialogDoesNotFinishIt) {
    scenario s;
    const auto r = s.run("idle\nkey i\nidle\nkey a\nidle\ntype HALF\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(s.exists("TARVIK.CFG"));
    EXPECT_FALSE(s.exists("HALF.CFG"));
    EXPECT_FALSE(s.exists("HALF.DAT"));
    EXPECT_EQ(s.read_file("TARVIK.CFG").find("HALF"), std::string::npos);
}

} // namespace
} // namespace tarvik::test
