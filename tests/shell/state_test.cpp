// The analyzer state's defaults and derived values, and the start-up switches.
#include <gtest/gtest.h>

#include "acquisition/settings.h"
#include "files/defaults.h"
#include "platform/host/host.h"
#include "platform/runtime/graph.h"
#include "shell/main.h"
#include "tests/test_machine.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik {
namespace {

TEST(State, DefaultsNameTheTracesWithTwoDigitNumbers) {
    host::test_machine machine;
    set_defaults();
    // The number is padded with a blank to two columns, so trace 0 gets two spaces and its name is
    // as long as that of trace 10.
    EXPECT_EQ(captured.names[0], "Trace  0");
    EXPECT_EQ(captured.names[10], "Trace 10");
    EXPECT_EQ(captured.names[15], "Trace 15");
    EXPECT_EQ(settings.timebase, 2);
    EXPECT_EQ(captured.store_time, 3);
    EXPECT_EQ(settings.width_mode, 4);
    EXPECT_EQ(view.x_cursor, 1);
    EXPECT_EQ(view.y_cursor, 4);
    EXPECT_TRUE(settings.design_name.empty());
}

TEST(State, SamplesAndPanStepFollowTheScreenWidth) {
    host::test_machine machine;
    int driver = VGA, mode = VGAHi;
    // The mode is opened before anything is calculated, since the counts below are those of the
    // 640-pixel-wide VGAHi screen.
    InitGraph(driver, mode, "");
    struct width_case {
        bool special;
        int x_inc;
        int samples;
        int shift;
    };
    // The expected step is the sample count less a whole tenth: 514 - 51 = 463, 8 - 0 = 8 and 550
    // - 55 = 495. At an x_inc of 64 the count is 514 / 64, cut to 8.
    for (const auto c : {width_case{false, 1, 514, 463}, width_case{false, 64, 8, 8},
                         width_case{true, 1, 550, 495}}) {
        look.special_flag = c.special;
        view.x_inc = c.x_inc;
        calc_screen_parms();
        EXPECT_EQ(view.samples_per_screen, c.samples) << c.special << " " << c.x_inc;
        EXPECT_EQ(view.shift_size, c.shift) << c.special << " " << c.x_inc;
        EXPECT_EQ(view.signals_per_screen, 16);
    }
    // These globals outlive the test, and the last row leaves special_flag set.
    look.special_flag = false;
    view.x_inc = 1;
    CloseGraph();
}

TEST(State, SwitchesComeFromSlashArgumentsAsSubstrings) {
    struct switch_case {
        std::vector<std::string> args;
        bool mono, capture, special;
    };
    // A switch needs a slash somewhere before it, in any case of letters, and one argument can set
    // several.
    const switch_case cases[] = {
        {{}, false, false, false},
        {{"x/mono"}, true, false, false},
        {{"mono"}, false, false, false},
        {{"/CaptureMono"}, true, true, false},
        {{"/special", "/MONOCAPTURE"}, true, true, true},
        {{"//x/mono/"}, true, false, false},
        {{"/"}, false, false, false},
    };
    for (const auto& c : cases) {
        host::options opts;
        opts.program_args = c.args;
        // The arguments go in through the constructor, so each row needs its own machine.
        host::test_machine machine(opts);
        // No flag is cleared between rows, so "mono" after "x/mono" also shows that an earlier
        // true does not linger.
        check_parms();
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(look.mono_flag, c.mono) << what;
        EXPECT_EQ(look.capture, c.capture) << what;
        EXPECT_EQ(look.special_flag, c.special) << what;
    }
    look.mono_flag = look.capture = look.special_flag = false;
}

} // namespace
} // namespace tarvik
