// The toolkit's tests run on a headless test machine: a screen read back pixel by pixel,
// keys through the key buffer, the mouse through the int 33h driver.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/host.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/screen.h"
#include "tests/test_machine.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"

namespace tarvik::testing {

// The whole screen as colour numbers.
struct snapshot {
    std::vector<std::uint8_t> px = std::vector<std::uint8_t>(platform::screen_pixels);
    snapshot() { platform::copy_screen(px.data()); }
    int at(int x, int y) const {
        return px[static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x)];
    }
    bool operator==(const snapshot& o) const { return px == o.px; }
    // The points where the two differ, at most `limit` of them, as "(x, y) a -> b".
    std::string differences(const snapshot& o, int limit = 8) const {
        std::ostringstream out;
        int n = 0;
        for (int y = 0; y < screen_height; ++y)
            for (int x = 0; x < screen_width; ++x)
                if (at(x, y) != o.at(x, y) && n++ < limit)
                    out << "(" << x << ", " << y << ") " << at(x, y) << " -> " << o.at(x, y)
                        << "  ";
        if (n > limit) out << "... " << n << " in all";
        return out.str();
    }
};

// The normal palette of the analyser: fore 0, back 7, text 0, box 15, zero 2, one 5,
// highlight 14, trigger 4, enable 0, disable 8.
inline void load_normal_colors() {
    constexpr int normal[num_colors] = {0, 7, 0, 15, 2, 5, 14, 4, 0, 8};
    for (int i = 1; i <= num_colors; ++i) look.colors[i] = normal[i - 1];
}

// A busy screen of many colours, so that restoring is not restoring zeros.
inline void paint_pattern() {
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) PutPixel(x, y, (x / 3 + y / 2 + x * y) % 16);
}

// The pixels `text` sets in the 8 x 8 font, drawn with the graphics system's own OutText on a
// scratch line at the bottom of the screen (which is erased again): mask[row][col].
inline std::vector<std::vector<bool>> glyph_mask(const std::string& text) {
    constexpr int scratch_y = screen_height - 8;
    const int w = 8 * static_cast<int>(text.size());
    const snapshot before;
    SetViewPort(0, 0, GetMaxX(), GetMaxY(), true);
    SetFillStyle(SolidFill, 0);
    Bar(0, scratch_y, screen_width - 1, screen_height - 1);
    SetColor(15);
    OutTextXY(0, scratch_y, text);
    const snapshot drawn;
    std::vector<std::vector<bool>> mask(8, std::vector<bool>(static_cast<std::size_t>(w)));
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < w && c < screen_width; ++c)
            mask[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
                drawn.at(c, scratch_y + r) == 15;
    for (int y = scratch_y; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) PutPixel(x, y, before.at(x, y));
    return mask;
}

using text_mask = std::vector<std::vector<bool>>;

// Checks that the cells at (x, y) show the text of `mask` in `color` over `ground`: glyph
// pixels in the colour, every other pixel of the cells in the ground colour. Reads only the
// snapshot, so a helper thread may call it.
inline ::testing::AssertionResult shows_text(const snapshot& s, int x, int y, const text_mask& mask,
                                             int color, int ground) {
    for (int r = 0; r < 8; ++r) {
        const auto& bits = mask[static_cast<std::size_t>(r)];
        for (std::size_t c = 0; c < bits.size(); ++c) {
            const int px = x + static_cast<int>(c), py = y + r;
            const int want = bits[c] ? color : ground;
            if (s.at(px, py) != want)
                return ::testing::AssertionFailure() << "pixel (" << px << ", " << py << ") is "
                                                     << s.at(px, py) << ", expected " << want;
        }
    }
    return ::testing::AssertionSuccess();
}

// The same for a text, whose glyphs are drawn first (program thread only).
inline ::testing::AssertionResult shows_text(const snapshot& s, int x, int y,
                                             const std::string& text, int color, int ground) {
    auto r = shows_text(s, x, y, glyph_mask(text), color, ground);
    if (!r) r << " (\"" << text << "\" at (" << x << ", " << y << "))";
    return r;
}

// Presses the keys named in `names`, separated by blanks ("End A Enter").
inline void press_keys(const std::string& names) {
    std::istringstream in(names);
    std::string k;
    while (in >> k) ASSERT_TRUE(host::press_key(k)) << k;
}

// The speaker as the program drives it: each Sound (hz) and NoSound (0) with the time it came,
// recorded while one of these exists.
class speaker_log {
public:
    struct tone {
        unsigned hz;
        std::chrono::steady_clock::time_point at;
    };
    speaker_log() {
        tones().clear();
        host::set_sound_output(&record);
    }
    ~speaker_log() { host::set_sound_output(nullptr); }
    speaker_log(const speaker_log&) = delete;
    speaker_log& operator=(const speaker_log&) = delete;

    const std::vector<tone>& all() const { return tones(); }
    // The number of beeps: 220 Hz tones, each one stopped again.
    int beeps() const {
        int started = 0, stopped = 0;
        for (const tone& t : tones()) {
            if (t.hz == 220) ++started;
            if (t.hz == 0 && started > stopped) ++stopped;
        }
        return started == stopped ? started : -1;
    }

private:
    static std::vector<tone>& tones() {
        static std::vector<tone> t;
        return t;
    }
    static void record(unsigned hz) { tones().push_back({hz, std::chrono::steady_clock::now()}); }
};

// Runs `action` on a helper thread as soon as the screen satisfies `ready`, while the
// program thread is busy in the routine under test. If the screen never gets there the
// action runs anyway after a long grace time, so that a failing test ends instead of hanging;
// seen() tells which it was.
class when_screen {
public:
    when_screen(std::function<bool(const snapshot&)> ready, std::function<void()> action)
        : thread_([this, ready = std::move(ready), action = std::move(action)] {
              const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (std::chrono::steady_clock::now() < give_up) {
                  if (ready(snapshot{})) {
                      seen_ = true;
                      break;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              action();
          }) {}
    ~when_screen() { join(); }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    bool seen() {
        join();
        return seen_;
    }

private:
    std::atomic<bool> seen_{false};
    std::thread thread_;
};

// A test machine with the screen open in 640 x 480, the normal colours and the mouse
// module started (with the driver unless the options say --no-mouse).
class toolkit_test : public ::testing::Test {
protected:
    virtual host::options machine_options() const { return host::options{}; }

    void SetUp() override {
        host::set_time_scale(0.001);
        machine_ = std::make_unique<host::test_machine>(machine_options());
        platform::set_screen_available(true);
        int driver = VGA, mode = VGAHi;
        InitGraph(driver, mode, "");
        ASSERT_EQ(GraphResult(), grOk);
        look = {}; // the toolkit's state in one call
        user = {};
        load_normal_colors();
        monograph = false;
        ::testing::internal::CaptureStdout();
        mouse_unit_init();
        start_output_ = ::testing::internal::GetCapturedStdout();
        SetColumnRange(get_maxx_for_tests(), 0);
        SetRowRange(GetMaxY(), 0);
    }

    void TearDown() override {
        CloseGraph();
        machine_.reset();
        host::set_time_scale(1.0);
        look.mono_flag = look.special_flag = monograph = false;
    }

    static int get_maxx_for_tests() { return GetMaxX(); }

    std::string start_output_;

private:
    std::unique_ptr<host::test_machine> machine_;
};

} // namespace tarvik::testing
