// The toolkit through the whole program: Ctrl-C wherever a key is read, and a machine
// without a mouse driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario.h"

namespace tarvik::test {
namespace {

constexpr const char* terminated = "Program terminated by user";

TEST(CtrlC, EndsTheProgramWithExitCodeZeroAndSavesNothing) {
    struct row {
        const char* what;
        const char* script;
    };
    // F2 zooms in, a setting the configuration keeps; "0" opens the rename dialog of trace 0,
    // whose line editor reads the Ctrl-C.
    const row rows[] = {
        {"in the command loop", "idle\nkey F2\nidle\nkey Ctrl-C\n"},
        {"in a dialog's line editor", "idle\nkey F2\nidle\nkey 0\nidle\ntype Clock\nkey Ctrl-C\n"},
    };
    for (const row& r : rows) {
        scenario s;
        const auto first = s.run("idle\nkey Esc\n");
        ASSERT_EQ(first.status, 0) << first.err;
        const std::string saved = s.read_file("TARVIK.CFG");
        ASSERT_FALSE(saved.empty());

        const auto run = s.run(r.script);
        EXPECT_EQ(run.status, 0) << r.what << ": " << run.err;
        EXPECT_NE(run.out.find(terminated), std::string::npos) << r.what << ": " << run.out;
        EXPECT_EQ(s.read_file("TARVIK.CFG"), saved) << r.what;
    }
    // The same changes, the name accepted with Enter and the program ended with Esc, are
    // saved: the file above would have shown them.
    scenario s;
    ASSERT_EQ(s.run("idle\nkey Esc\n").status, 0);
    const std::string saved = s.read_file("TARVIK.CFG");
    const auto run =
        s.run("idle\nkey F2\nidle\nkey 0\nidle\ntype Clock\nkey Enter\nidle\nkey Esc\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find(terminated), std::string::npos) << run.out;
    const std::string changed = s.read_file("TARVIK.CFG");
    EXPECT_NE(changed, saved);
    EXPECT_NE(changed.find("Clock"), std::string::npos) << changed;
}

// Without a mouse driver a click on the file menu's button does nothing and the program goes
// on from the keyboard; with the driver the same click opens the menu.
TEST(NoMouse, AClickDoesNothingAndTheKeyboardStillWorks) {
    const std::string script = "idle\nshot a.png\nclick 127 27\nidle\nshot b.png\n"
                               "key Esc\nidle\nkey Esc\n";
    struct row {
        bool no_mouse;
        bool screen_changes;
    };
    for (const row& r : {row{true, false}, row{false, true}}) {
        scenario s;
        std::vector<std::string> args;
        if (r.no_mouse) args.push_back("--no-mouse");
        const auto run = s.run(script, args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(s.shot("a.png").pixels != s.shot("b.png").pixels, r.screen_changes)
            << (r.no_mouse ? "--no-mouse" : "with the driver");
        EXPECT_EQ(run.out.find("No mouse detected.") != std::string::npos, r.no_mouse);
    }
}

} // namespace
} // namespace tarvik::test
