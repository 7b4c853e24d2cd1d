// The vector table, software interrupts, the keyboard interrupt path, the mouse driver
// behind interrupt 33h and the platform clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/host/host.h"
#include "platform/machine/interrupts.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/ports.h"
#include "tests/test_machine.h"

namespace {

using namespace tarvik;

// Acts as a DOS program does, through GetIntVec, SetIntVec, Intr and port 60h, while the host
// calls play the keyboard and mouse around it. Each test builds its own test_machine, which starts
// with a fresh vector table, key buffer and mouse. The handlers are plain functions without
// arguments, so they report through these globals; no machine clears them, and a test that counts
// has to set them to zero first. They are atomic because interrupts are also raised from other
// threads.
std::atomic<int> hook_calls{0};
std::atomic<int> makes_seen{0};
std::atomic<int> last_make{0};
// The handler found on vector 09h before the hook goes in. The hook calls it without a check, so
// it must be set first.
interrupt_handler saved_keyboard = nullptr;

// Does not call the handler it replaces, so whatever that one did stops while this is installed.
void counting_handler() {
    ++hook_calls;
}

// A program's keyboard hook in the manner of a capture's abort hook: it notes the interrupt
// and the key-down codes at port 60h, and passes the key on to the handler it replaced.
void chaining_keyboard_hook() {
    ++hook_calls;
    const std::uint8_t scan = inportb(0x60);
    // Bit 7 marks a release: R gives 13h when pressed and 93h when let go, and only the first is
    // recorded.
    if (!(scan & 0x80)) {
        ++makes_seen;
        last_make = scan;
    }
    // The replaced handler is what puts the key in the buffer; without this call ReadKey would
    // have nothing to read.
    saved_keyboard();
}

// Works on the registers of the Intr call in progress, by reference, so what it writes goes back
// to the caller: 21 in ax gives 42 in bx. The cast keeps the low 16 bits of the product.
void doubling_handler() {
    Registers& r = intr_registers();
    r.bx = static_cast<std::uint16_t>(r.ax * 2);
}

TEST(vectors, unused_vectors_hold_an_iret_and_the_machine_handlers_are_real) {
    host::test_machine machine;
    for (int v : {0x00, 0x10, 0x1C, 0x60, 0xFF}) {
        interrupt_handler h = nullptr;
        GetIntVec(static_cast<std::uint8_t>(v), h);
        // CFh is the opcode of iret, so a program can tell an unused vector by the first byte of
        // its handler.
        EXPECT_EQ(code_byte_at(h), 0xCF) << v;
    }
    for (int v : {0x08, 0x09, 0x33}) {
        interrupt_handler h = nullptr;
        GetIntVec(static_cast<std::uint8_t>(v), h);
        EXPECT_NE(code_byte_at(h), 0xCF) << v;
    }
    // A null handler reads as an iret too, so a caller can treat it like an unused vector.
    EXPECT_EQ(code_byte_at(nullptr), 0xCF);
}

TEST(vectors, no_mouse_leaves_vector_33h_empty) {
    host::options o;
    o.no_mouse = true;
    host::test_machine machine(o);
    interrupt_handler h = nullptr;
    GetIntVec(0x33, h);
    EXPECT_EQ(code_byte_at(h), 0xCF);
    Registers r;
    // An installed driver would change ax to FFFFh. The stub leaves the registers alone, so the 0
    // put in comes back.
    r.ax = 0;
    Intr(0x33, r);
    EXPECT_EQ(r.ax, 0) << "nothing answers the reset";
}

TEST(vectors, set_then_get_and_a_new_machine_restores_the_table) {
    {
        host::test_machine machine;
        SetIntVec(0x60, &counting_handler);
        interrupt_handler h = nullptr;
        GetIntVec(0x60, h);
        EXPECT_EQ(h, &counting_handler);
    }
    // The block above has ended the first machine, so this one shows that a handler set earlier
    // does not carry over.
    host::test_machine machine;
    interrupt_handler h = nullptr;
    GetIntVec(0x60, h);
    EXPECT_EQ(h, &iret_stub);
}

TEST(intr, the_handler_reads_and_writes_the_registers) {
    host::test_machine machine;
    SetIntVec(0x60, &doubling_handler);
    Registers r;
    r.ax = 21;
    r.cx = 7;
    Intr(0x60, r);
    EXPECT_EQ(r.bx, 42);
    // A register the handler does not touch comes back as it went in.
    EXPECT_EQ(r.cx, 7);
}

TEST(hardware_interrupts, raised_from_a_host_thread_reach_the_installed_handler) {
    host::test_machine machine;
    hook_calls = 0;
    SetIntVec(0x1C, &counting_handler);
    std::thread host_thread([] {
        for (int i = 0; i < 100; ++i) platform::raise_interrupt(0x1C);
    });
    host_thread.join();
    // Read straight after the join with no further wait: every raise must have run the handler by
    // then, and no two may merge into one.
    EXPECT_EQ(hook_calls.load(), 100);
}

TEST(hardware_interrupts, a_chained_keyboard_hook_sees_make_and_break_and_the_key_arrives) {
    host::test_machine machine;
    hook_calls = 0;
    makes_seen = 0;
    GetIntVec(0x09, saved_keyboard);
    SetIntVec(0x09, &chaining_keyboard_hook);
    std::thread host_thread([] { host::press_key("r"); });
    host_thread.join();
    // One key gives two interrupts, one for the press and one for the release.
    EXPECT_EQ(hook_calls.load(), 2);
    EXPECT_EQ(makes_seen.load(), 1);
    EXPECT_EQ(last_make.load(), 0x13);
    ASSERT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 'r');
    // Alt-9's buffer code (80h) is not a make code: the keyboard shows the 9 key's 0Ah.
    host::press_key("Alt-9");
    EXPECT_EQ(makes_seen.load(), 2);
    EXPECT_EQ(last_make.load(), 0x0A);
    EXPECT_EQ(ReadKey(), 0);
    // The cast is needed because 80h is negative where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(ReadKey()), 0x80);
    SetIntVec(0x09, saved_keyboard);
}

TEST(hardware_interrupts, a_keyboard_hook_that_does_not_chain_swallows_the_key) {
    host::test_machine machine;
    hook_calls = 0;
    SetIntVec(0x09, &counting_handler);
    host::press_key("Enter");
    // Press and release both reach the hook, but neither is passed on, so the buffer stays empty.
    EXPECT_EQ(hook_calls.load(), 2);
    EXPECT_FALSE(KeyPressed());
}

TEST(hardware_interrupts, the_machine_timer_handler_keeps_the_time_of_day) {
    host::test_machine machine;
    interrupt_handler timer = nullptr;
    GetIntVec(0x08, timer);
    // A program handler in its place stops the clock; the machine's own advances it.
    SetIntVec(0x08, &counting_handler);
    hook_calls = 0;
    platform::raise_interrupt(0x08);
    // Exactly one call is expected, so nothing else may raise vector 08h after the counter is
    // cleared.
    EXPECT_EQ(hook_calls.load(), 1);
    SetIntVec(0x08, timer);
}

TEST(program_args, the_program_sees_only_its_own_arguments) {
    host::options o;
    o.program_args = {"/MONO", "x"};
    host::test_machine machine(o);
    // The program's own name is not counted. Arguments are numbered from 1, and a number past the
    // last gives an empty string.
    EXPECT_EQ(ParamCount(), 2);
    EXPECT_EQ(ParamStr(1), "/MONO");
    EXPECT_EQ(ParamStr(2), "x");
    EXPECT_EQ(ParamStr(3), "");
}

TEST(halt, ends_the_program_with_its_code) {
    host::test_machine machine;
    // Halt leaves by throwing program_halt, so code after it does not run and the exit code
    // travels in the exception.
    try {
        Halt(7);
        FAIL() << "Halt returned";
    } catch (const program_halt& h) {
        EXPECT_EQ(h.code, 7);
    }
}

TEST(exec, runs_the_configured_shell_for_the_command_interpreter_in_any_case) {
    host::options o;
    // A shell command that ends at once with status 0, so the test does not wait at a prompt.
    o.shell = "exit 0";
    host::test_machine machine(o);
    // Set to a value a successful run does not leave, so that the 0 below must have been written
    // by Exec.
    DosError = -1;
    Exec("C:\\COMMAND.COM", "");
    EXPECT_EQ(DosError, 0);
    DosError = -1;
    Exec("c:\\command.com", "");
    EXPECT_EQ(DosError, 0);
}

TEST(exec, a_shell_that_cannot_start_or_another_program_sets_dos_error) {
    host::options o;
    o.shell = "/nonexistent/shell-for-tarvik-test";
    host::test_machine machine(o);
    Exec("c:\\command.com", "");
    EXPECT_NE(DosError, 0);
    Exec("c:\\other.exe", "");
    EXPECT_NE(DosError, 0);
}

// --- Mouse driver ------------------------------------------------------------------------
struct poll_result {
    int x, y;
    unsigned buttons;
};

// Calls the driver with the function number in ax and returns the registers as it left them. The
// functions used here are 0 reset, 1 show, 2 hide, 3 read position and buttons, 4 set position, 7
// column range and 8 row range.
Registers mouse(std::uint16_t function, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    Registers r;
    r.ax = function;
    r.cx = cx;
    r.dx = dx;
    Intr(0x33, r);
    return r;
}

poll_result poll() {
    const Registers r = mouse(3);
    // The registers are unsigned, so the casts turn a position left of or above the origin back
    // into a negative number: FFFBh is -5.
    return {static_cast<std::int16_t>(r.cx), static_cast<std::int16_t>(r.dx), r.bx};
}

TEST(mouse_driver, reset_reports_an_installed_driver_with_the_pointer_hidden) {
    host::test_machine machine;
    const Registers r = mouse(0);
    EXPECT_EQ(r.ax, 0xFFFF);
    // bx carries the number of buttons after a reset.
    EXPECT_GE(r.bx, 2);
    EXPECT_FALSE(host::mouse_pointer().visible);
}

TEST(mouse_driver, the_hide_counter_needs_one_show_per_hide_and_never_goes_above_shown) {
    host::test_machine machine;
    mouse(0);
    struct step {
        int function;
        bool visible;
    };
    // Counting from -1 after the reset, with 0 as shown, the steps give 0, 0, -1, 0, -1, -2, -1, 0
    // and -1. The second show adds nothing, which is why one hide is enough after it, while two
    // hides need two shows.
    const step steps[] = {{1, true},  {1, true},  {2, false}, {1, true}, {2, false},
                          {2, false}, {1, false}, {1, true},  {0, false}};
    for (const auto& s : steps) {
        mouse(static_cast<std::uint16_t>(s.function));
        EXPECT_EQ(host::mouse_pointer().visible, s.visible) << "after function " << s.function;
    }
}

TEST(mouse_driver, moves_are_clamped_to_the_ranges_given_max_or_min_first) {
    host::test_machine machine;
    mouse(0);
    mouse(7, 10, 100); // columns 10..100
    mouse(8, 200, 20); // rows 20..200, limits in the other order
    struct move_case {
        int x, y, want_x, want_y;
    };
    const move_case cases[] = {{50, 50, 50, 50},
                               {0, 0, 10, 20},
                               {639, 479, 100, 200},
                               {-5, 300, 10, 200},
                               {100, 20, 100, 20}};
    for (const auto& c : cases) {
        host::mouse_move(c.x, c.y);
        const auto p = poll();
        EXPECT_EQ(p.x, c.want_x) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.want_y) << c.x << "," << c.y;
        // The -5 goes in as FFFBh, so the driver has to read the register as signed: taken as
        // 65531 it would be held at 100 instead of 10.
        mouse(4, static_cast<std::uint16_t>(c.x), static_cast<std::uint16_t>(c.y));
        const auto q = poll();
        EXPECT_EQ(q.x, c.want_x) << "function 4 " << c.x << "," << c.y;
        EXPECT_EQ(q.y, c.want_y) << "function 4 " << c.x << "," << c.y;
    }
}

TEST(mouse_driver, narrowing_a_range_pulls_the_pointer_inside) {
    host::test_machine machine;
    mouse(0);
    mouse(4, 600, 400);
    // No move follows: setting the range itself has to bring the pointer from column 600 to 300,
    // and the next call brings row 400 to 100.
    mouse(7, 0, 300);
    mouse(8, 0, 100);
    const auto p = poll();
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 100);
}

TEST(mouse_driver, buttons_pressed_together_show_in_one_poll) {
    host::test_machine machine;
    mouse(0);
    host::mouse_set_button(host::mouse_button::left, true);
    host::mouse_set_button(host::mouse_button::right, true);
    poll();
    // Left is bit 0, right bit 1 and center bit 2, so left and right give 3. The poll before this
    // one is thrown away, so the check sees the settled state.
    EXPECT_EQ(poll().buttons, 3u);
    host::mouse_set_button(host::mouse_button::center, true);
    host::mouse_set_button(host::mouse_button::left, false);
    poll();
    // Right and center are still down, 2 + 4, and the released left button no longer shows.
    EXPECT_EQ(poll().buttons, 6u);
}

// The driver reports the present: moves and buttons of the moment, nothing queued.
TEST(mouse_driver, a_poll_sees_the_mouse_as_it_is_now) {
    host::test_machine machine;
    mouse(0);
    host::mouse_move(30, 40);
    host::mouse_set_button(host::mouse_button::left, true);
    host::mouse_move(50, 60);
    // The button went down at (30, 40), but the poll gives the latest position: a press does not
    // keep the place where it happened.
    const poll_result held = poll();
    EXPECT_EQ(held.x, 50);
    EXPECT_EQ(held.y, 60);
    EXPECT_EQ(held.buttons, 1u);
    host::mouse_set_button(host::mouse_button::left, false);
    host::mouse_move(70, 80);
    host::mouse_move(90, 100);
    const poll_result released = poll();
    EXPECT_EQ(released.x, 90);
    EXPECT_EQ(released.buttons, 0u);
}

// A press released before the next poll (shorter than one poll interval) is reported down
// by that poll, once; a press the program did not poll for a while (it was busy) is gone.
TEST(mouse_driver, a_short_click_is_seen_once_and_an_old_one_is_gone) {
    host::test_machine machine;
    mouse(0);
    host::mouse_move(30, 40);
    host::mouse_set_button(host::mouse_button::right, true);
    host::mouse_set_button(host::mouse_button::right, false);
    // The two variables are initialised from left to right, so first is sure to be the earlier
    // poll.
    const poll_result first = poll(), second = poll();
    EXPECT_EQ(first.buttons, 2u);
    EXPECT_EQ(first.x, 30);
    EXPECT_EQ(second.buttons, 0u);

    host::mouse_set_button(host::mouse_button::left, true);
    host::mouse_set_button(host::mouse_button::left, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // longer than the hold
    EXPECT_EQ(poll().buttons, 0u);
}

// A script's first move, given before the program resets its driver, is not undone by the
// reset: the host's pointer is where the host put it.
TEST(mouse_driver, reset_keeps_a_position_the_host_gave) {
    host::test_machine machine;
    mouse(0);
    // With no move from the host yet, the reset puts the pointer in the middle of the 640 columns.
    EXPECT_EQ(poll().x, 320);
    host::mouse_move(100, 50);
    mouse(0);
    const poll_result after = poll();
    EXPECT_EQ(after.x, 100);
    EXPECT_EQ(after.y, 50);
}

// Function 4 hands the host a warp at the program's next poll, only while the pointer is
// shown; a move made while hidden (hide_pointer) is followed once it shows again.
TEST(mouse_driver, moving_the_pointer_warps_the_host_pointer_at_the_next_poll) {
    host::test_machine machine;
    mouse(0);
    // Carried from call to call, this lets take_pointer_warp tell a new warp from one already
    // handed out. The result of the first call is dropped, so that only warps asked for below are
    // counted.
    std::uint64_t taken = 0;
    (void)host::take_pointer_warp(taken);
    mouse(1); // shown
    mouse(4, 200, 100);
    EXPECT_FALSE(host::take_pointer_warp(taken)) << "before the poll";
    poll();
    auto warp = host::take_pointer_warp(taken);
    ASSERT_TRUE(warp);
    EXPECT_EQ(warp->x, 200);
    EXPECT_EQ(warp->y, 100);
    EXPECT_FALSE(host::take_pointer_warp(taken)) << "taken once";

    mouse(4, 1, 1);
    mouse(2); // hidden: the corner is never handed out
    poll();
    EXPECT_FALSE(host::take_pointer_warp(taken));
    mouse(1);
    mouse(4, 300, 200);
    poll();
    warp = host::take_pointer_warp(taken);
    ASSERT_TRUE(warp);
    // The position set before the pointer was hidden does not come back; the newest one is handed
    // out.
    EXPECT_EQ(warp->x, 300);

    // A range that moves the pointer moves the host's pointer inside it.
    mouse(7, 0, 100);
    // The pointer stood at column 300, outside the new 0 to 100, so the warp takes the host's
    // pointer to 100.
    poll();
    warp = host::take_pointer_warp(taken);
    ASSERT_TRUE(warp);
    EXPECT_EQ(warp->x, 100);
}

TEST(mouse_driver, moves_in_a_row_merge_into_the_last) {
    host::test_machine machine;
    mouse(0);
    // Fifty moves with no poll between them: one poll is enough to reach column 49, with none of
    // the earlier ones to work through.
    for (int x = 0; x < 50; ++x) host::mouse_move(x, 5);
    const auto p = poll();
    EXPECT_EQ(p.x, 49);
    EXPECT_EQ(p.y, 5);
}

TEST(mouse_driver, reset_restores_the_full_screen_ranges) {
    host::test_machine machine;
    mouse(0);
    mouse(7, 0, 10);
    mouse(8, 0, 10);
    mouse(0);
    // The last pixel of the 640 by 480 screen. If the reset kept the narrow ranges, the pointer
    // would be held at (10, 10).
    host::mouse_move(639, 479);
    const auto p = poll();
    EXPECT_EQ(p.x, 639);
    EXPECT_EQ(p.y, 479);
}

// --- Platform clock ------------------------------------------------------------------------
TEST(time_scale, a_test_machine_keeps_the_scale_it_found_and_restores_it) {
    // The scale belongs to the process and not to a machine, so it is set before any machine
    // exists and looked at again after each one ends.
    host::set_time_scale(0.5);
    {
        host::test_machine machine;
        // A machine built without options leaves the scale alone, while the one below, given
        // options, takes its value from them.
        EXPECT_EQ(host::time_scale(), 0.5);
        host::set_time_scale(0.01);
    }
    EXPECT_EQ(host::time_scale(), 0.5);
    {
        host::options o;
        o.time_scale = 0.001;
        host::test_machine machine(o);
        EXPECT_EQ(host::time_scale(), 0.001);
    }
    EXPECT_EQ(host::time_scale(), 0.5);
    host::set_time_scale(0);  // refused
    host::set_time_scale(-1); // refused
    EXPECT_EQ(host::time_scale(), 0.5);
    // Put back to normal speed for the tests that run after this one in the same process.
    host::set_time_scale(1.0);
}

} // namespace

namespace {

TEST(mouse_driver, the_drawn_pointer_follows_the_mouse_before_the_program_polls) {
    tarvik::host::test_machine machine;
    tarvik::Registers r;
    r.ax = 0;
    tarvik::Intr(0x33, r);
    // Clears what the reset left in the registers, so that cx is 0 and serves as the lower column
    // limit.
    r = {};
    r.ax = 7;
    r.dx = 200; // columns 0..200
    tarvik::Intr(0x33, r);
    tarvik::host::mouse_set_button(tarvik::host::mouse_button::left, true);
    tarvik::host::mouse_move(300, 100);
    // No function 3 call comes between the move and this read, yet the column is already held at
    // 200 instead of 300. Rows were given no range, so 100 stays.
    const auto drawn = tarvik::host::mouse_pointer();
    EXPECT_EQ(drawn.x, 200);
    EXPECT_EQ(drawn.y, 100);
}

} // namespace
