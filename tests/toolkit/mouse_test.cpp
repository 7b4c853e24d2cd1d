// The mouse interface: driver detection, the start-up notice, polling, the ranges and the
// Alt-key translation.
#include <chrono>
#include <string>

#include "platform/runtime/dos.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "toolkit_fixture.h"

namespace tarvik::testing {
namespace {

constexpr const char* no_mouse_notice =
    "No mouse detected. Mouse functions may be accessed from the keyboard.\n";

struct point {
    int x, y;
};
struct buttons {
    bool left, center, right;
};

point poll() {
    int x = -1, y = -1;
    bool l = false, c = false, r = false;
    PollMouse(x, y, l, c, r);
    return {x, y};
}

buttons poll_buttons() {
    std::uint16_t x = 0, y = 0;
    buttons b{};
    PollMouse(x, y, b.left, b.center, b.right);
    return b;
}

using MouseWithDriver = toolkit_test;

TEST_F(MouseWithDriver, StartsQuietlyAndCountsButtons) {
    EXPECT_TRUE(mouse_present);
    EXPECT_GT(ButtonCount, 0);
    EXPECT_EQ(start_output_, "");
}

TEST_F(MouseWithDriver, PollReportsThePointerAndMovesIt) {
    host::mouse_move(123, 45);
    EXPECT_EQ(poll().x, 123);
    EXPECT_EQ(poll().y, 45);
    PointerToXY(300, 200);
    EXPECT_EQ(poll().x, 300);
    EXPECT_EQ(poll().y, 200);
}

TEST_F(MouseWithDriver, ButtonsComeFromTheirOwnBits) {
    struct row {
        bool left, center, right;
    };
    const row rows[] = {{true, false, false}, {false, true, false}, {false, false, true},
                        {true, false, true},  {true, true, true},   {false, false, false}};
    for (const row& r : rows) {
        host::mouse_set_button(host::mouse_button::left, r.left);
        host::mouse_set_button(host::mouse_button::center, r.center);
        host::mouse_set_button(host::mouse_button::right, r.right);
        // A change is held until one poll has seen it; the second poll shows the new state.
        poll_buttons();
        poll_buttons();
        poll_buttons();
        const buttons b = poll_buttons();
        EXPECT_EQ(b.left, r.left) << r.left << r.center << r.right;
        EXPECT_EQ(b.center, r.center) << r.left << r.center << r.right;
        EXPECT_EQ(b.right, r.right) << r.left << r.center << r.right;
    }
}

TEST_F(MouseWithDriver, RangesTakeTheMaximumFirst) {
    SetColumnRange(200, 50);
    SetRowRange(150, 20);
    host::mouse_move(600, 400);
    poll();
    EXPECT_EQ(poll().x, 200);
    EXPECT_EQ(poll().y, 150);
    host::mouse_move(0, 0);
    poll();
    EXPECT_EQ(poll().x, 50);
    EXPECT_EQ(poll().y, 20);
}

TEST_F(MouseWithDriver, HidePointerRemembersTheLastPolledPlace) {
    host::mouse_move(400, 300);
    poll(); // the driver hands the move over at this poll
    user.PointerX = 210;
    user.PointerY = 120;
    hide_pointer();
    EXPECT_EQ(lastx, 210);
    EXPECT_EQ(lasty, 120);
    EXPECT_EQ(poll().x, 1);
    EXPECT_EQ(poll().y, 1);
    recover_pointer();
    EXPECT_EQ(poll().x, 210);
    EXPECT_EQ(poll().y, 120);
}

// The vector of interrupt 33h decides whether a driver is there.
TEST_F(MouseWithDriver, AnEmptyVectorMeansNoDriver) {
    struct row {
        const char* what;
        interrupt_handler handler;
    };
    interrupt_handler driver = nullptr;
    GetIntVec(0x33, driver);
    const row rows[] = {{"nil", nullptr}, {"IRET", &iret_stub}};
    for (const row& r : rows) {
        SetIntVec(0x33, r.handler);
        ::testing::internal::CaptureStdout();
        mouse_unit_init();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), no_mouse_notice) << r.what;
        EXPECT_FALSE(mouse_present) << r.what;
        EXPECT_EQ(ButtonCount, 0) << r.what;
    }
    SetIntVec(0x33, driver);
    mouse_unit_init();
    EXPECT_TRUE(mouse_present);
}

class MouseWithoutDriver : public toolkit_test {
protected:
    host::options machine_options() const override {
        host::options o;
        o.no_mouse = true;
        return o;
    }
};

TEST_F(MouseWithoutDriver, SaysSoOnceAndPauses) {
    EXPECT_EQ(start_output_, no_mouse_notice);
    EXPECT_FALSE(mouse_present);
    EXPECT_EQ(ButtonCount, 0);

    // The pause follows the platform clock: 2000 ms scaled, never less.
    const double scale = 0.005;
    host::set_time_scale(scale);
    const auto t0 = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStdout();
    mouse_unit_init();
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), no_mouse_notice);
    const double waited_ms = std::chrono::duration<double, std::milli>(waited).count();
    EXPECT_GE(waited_ms, 2000 * scale * 0.95);
}

TEST_F(MouseWithoutDriver, EveryCallIsWithoutEffect) {
    host::mouse_move(300, 200);
    host::mouse_set_button(host::mouse_button::left, true);
    host::mouse_set_button(host::mouse_button::right, true);
    ResetMouse();
    PointerOn();
    PointerToXY(100, 100);
    SetColumnRange(400, 10);
    SetRowRange(300, 10);
    PointerOff();
    for (int i = 0; i < 3; ++i) {
        int x = -1, y = -1;
        bool l = true, c = true, r = true;
        PollMouse(x, y, l, c, r);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        EXPECT_FALSE(l);
        EXPECT_FALSE(c);
        EXPECT_FALSE(r);
    }
}

// A driver that only counts the interrupts it gets.
int driver_calls = 0;
void counting_driver() {
    ++driver_calls;
}

// Every operation of the module, and the toolkit's pointer pair.
void call_every_operation() {
    ResetMouse();
    PointerOn();
    PointerOff();
    int x = 0, y = 0;
    bool l = false, c = false, r = false;
    PollMouse(x, y, l, c, r);
    PointerToXY(100, 100);
    SetColumnRange(400, 10);
    SetRowRange(300, 10);
    hide_pointer();
    recover_pointer();
}

// Without a driver no call raises interrupt 33h, even when a handler appears in the vector
// later; once a driver is found at start-up, each call is one interrupt.
TEST_F(MouseWithoutDriver, NoCallReachesInterrupt33h) {
    interrupt_handler empty = nullptr;
    GetIntVec(0x33, empty);
    SetIntVec(0x33, &counting_driver);
    driver_calls = 0;
    call_every_operation();
    EXPECT_EQ(driver_calls, 0);

    ::testing::internal::CaptureStdout();
    mouse_unit_init(); // finds the counting driver and resets it
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(mouse_present);
    EXPECT_EQ(driver_calls, 1);
    call_every_operation();
    EXPECT_EQ(driver_calls, 1 + 7 + 4); // hide_pointer and recover_pointer make two each

    SetIntVec(0x33, empty);
    ::testing::internal::CaptureStdout();
    mouse_unit_init();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(mouse_present);
}

// Without a driver the toolkit's mouse waits end at once and the editors take keys.
TEST_F(MouseWithoutDriver, WidgetsAndEditorsWorkFromTheKeyboard) {
    host::mouse_set_button(host::mouse_button::left, true);
    button ok{};
    ok.init(100, 50, "OK", true);
    EXPECT_TRUE(ok.is_cursor(100, 50)); // the hold loop sees no button and ends
    EXPECT_FALSE(user.left);
    press_keys("End 7 Enter");
    std::string text = "1 ms";
    unsigned char key = 0;
    special_input(text, 10, 100, 100, Printable, Term, key);
    EXPECT_EQ(key, 13);
    EXPECT_EQ(text, "1 ms7");
}

// Every code of the Alt table, and every other code left alone.
TEST(XlatAlt, TurnsAltLettersAndDigitsIntoTheirCharacters) {
    struct row {
        unsigned code;
        char ch;
    };
    const row table[] = {{158, 'A'}, {176, 'B'}, {174, 'C'}, {160, 'D'}, {146, 'E'}, {161, 'F'},
                         {162, 'G'}, {163, 'H'}, {151, 'I'}, {164, 'J'}, {165, 'K'}, {166, 'L'},
                         {178, 'M'}, {177, 'N'}, {152, 'O'}, {153, 'P'}, {144, 'Q'}, {147, 'R'},
                         {159, 'S'}, {148, 'T'}, {150, 'U'}, {175, 'V'}, {145, 'W'}, {173, 'X'},
                         {149, 'Y'}, {172, 'Z'}, {129, '0'}, {248, '1'}, {249, '2'}, {250, '3'},
                         {251, '4'}, {252, '5'}, {253, '6'}, {254, '7'}, {255, '8'}, {128, '9'}};
    for (unsigned code = 0; code < 256; ++code) {
        unsigned char expected = static_cast<unsigned char>(code);
        for (const row& r : table)
            if (r.code == code) expected = static_cast<unsigned char>(r.ch);
        unsigned char ch = static_cast<unsigned char>(code);
        xlat_alt(ch);
        EXPECT_EQ(ch, expected) << "code " << code;
        EXPECT_EQ(xlat_alt_of(static_cast<unsigned char>(code)), expected) << "code " << code;
    }
}

// What the keyboard delivers for Alt combinations, through ScanKey, comes out as the letter
// or digit; Esc, Up and a plain A stay as they are.
TEST_F(MouseWithDriver, AltKeysFromTheKeyboardTranslate) {
    struct row {
        const char* key;
        unsigned char scanned;
        unsigned char translated;
    };
    const row rows[] = {{"Alt-A", 158, 'A'}, {"Alt-F", 161, 'F'}, {"Alt-I", 151, 'I'},
                        {"Alt-Z", 172, 'Z'}, {"Alt-1", 248, '1'}, {"Alt-8", 255, '8'},
                        {"Alt-9", 128, '9'}, {"Alt-0", 129, '0'}, {"Esc", 27, 27},
                        {"Up", 200, 200},    {"A", 65, 'A'}};
    for (const row& r : rows) {
        ASSERT_TRUE(host::press_key(r.key)) << r.key;
        unsigned char ch = ScanKey();
        EXPECT_EQ(ch, r.scanned) << r.key;
        xlat_alt(ch);
        EXPECT_EQ(ch, r.translated) << r.key;
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
        ASSERT_TRUE(host::press_key(std::string("Alt-") + c));
        EXPECT_EQ(xlat_alt_of(ScanKey()), static_cast<unsigned char>(c)) << "Alt-" << c;
    }
}

} // namespace
} // namespace tarvik::testing
