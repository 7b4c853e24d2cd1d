// TMouse: the interface to the mouse driver (software interrupt 33h).
#include "toolkit/tmouse.h"

#include <array>
#include <cstddef>

#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "toolkit/ui_state.h"

namespace tarvik {

bool mouse_present = false;
std::int16_t ButtonCount = 0;

namespace {

constexpr std::uint8_t mouse_vector = 0x33;
constexpr std::uint8_t iret_opcode = 0xCF;

// Driver functions (AX).
constexpr std::uint16_t fn_reset = 0;
constexpr std::uint16_t fn_show = 1;
constexpr std::uint16_t fn_hide = 2;
constexpr std::uint16_t fn_status = 3;
constexpr std::uint16_t fn_move = 4;
constexpr std::uint16_t fn_column_range = 7;
constexpr std::uint16_t fn_row_range = 8;

// Button bits of BX.
constexpr std::uint16_t left_bit = 1 << 0;
constexpr std::uint16_t right_bit = 1 << 1;
constexpr std::uint16_t center_bit = 1 << 2;

// The four register values passed to and returned from the driver.
std::uint16_t m_ax = 0, m_bx = 0, m_cx = 0, m_dx = 0;

// Loads the registers, raises interrupt 33h and stores them back; without a driver nothing
// happens and the values stay as they were loaded.
void mouse_call() {
    if (!mouse_present) return;
    Registers regs;
    regs.ax = m_ax;
    regs.bx = m_bx;
    regs.cx = m_cx;
    regs.dx = m_dx;
    Intr(mouse_vector, regs);
    m_ax = regs.ax;
    m_bx = regs.bx;
    m_cx = regs.cx;
    m_dx = regs.dx;
}

void detect_mouse() {
    interrupt_handler handler = nullptr;
    GetIntVec(mouse_vector, handler);
    mouse_present = handler != nullptr && code_byte_at(handler) != iret_opcode;
}

// Driver coordinates are 16-bit registers: a position is passed as its low 16 bits.
std::uint16_t reg(int v) {
    return static_cast<std::uint16_t>(v);
}

// Alt-letters and Alt-digits as ScanKey delivers them (scan code + 128), by code. Alt-1 ..
// Alt-8 have scan codes 120 .. 127; Alt-9 and Alt-0 have 128 and 129, which ScanKey passes
// on without adding 128, so they arrive as 128 and 129.
struct alt_key {
    unsigned char code;
    char ch;
};
constexpr alt_key alt_keys[] = {
    {158, 'A'}, {176, 'B'}, {174, 'C'}, {160, 'D'}, {146, 'E'}, {161, 'F'}, {162, 'G'}, {163, 'H'},
    {151, 'I'}, {164, 'J'}, {165, 'K'}, {166, 'L'}, {178, 'M'}, {177, 'N'}, {152, 'O'}, {153, 'P'},
    {144, 'Q'}, {147, 'R'}, {159, 'S'}, {148, 'T'}, {150, 'U'}, {175, 'V'}, {145, 'W'}, {173, 'X'},
    {149, 'Y'}, {172, 'Z'}, {129, '0'}, {248, '1'}, {249, '2'}, {250, '3'}, {251, '4'}, {252, '5'},
    {253, '6'}, {254, '7'}, {255, '8'}, {128, '9'},
};

constexpr std::array<unsigned char, 256> alt_table = [] {
    std::array<unsigned char, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<unsigned char>(i);
    for (const alt_key& k : alt_keys) t[k.code] = static_cast<unsigned char>(k.ch);
    return t;
}();

} // namespace

void mouse_unit_init() {
    detect_mouse();
    if (!mouse_present) {
        ButtonCount = 0;
        WriteLn("No mouse detected. Mouse functions may be accessed from the keyboard.");
        Delay(2000);
        return;
    }
    m_ax = fn_reset;
    mouse_call();
    ButtonCount = static_cast<std::int16_t>(m_bx);
}

void ResetMouse() {
    m_ax = fn_reset;
    mouse_call();
}

void PointerOn() {
    m_ax = fn_show;
    mouse_call();
}

void PointerOff() {
    m_ax = fn_hide;
    mouse_call();
}

void PollMouse(std::uint16_t& x, std::uint16_t& y, bool& left, bool& center, bool& right) {
    if (!mouse_present) {
        x = 0;
        y = 0;
        left = center = right = false;
        return;
    }
    m_ax = fn_status;
    mouse_call();
    x = m_cx;
    y = m_dx;
    left = (m_bx & left_bit) != 0;
    right = (m_bx & right_bit) != 0;
    center = (m_bx & center_bit) != 0;
}

void PollMouse(int& x, int& y, bool& left, bool& center, bool& right) {
    std::uint16_t ux = 0, uy = 0;
    PollMouse(ux, uy, left, center, right);
    x = ux;
    y = uy;
}

void poll_user() {
    PollMouse(user.PointerX, user.PointerY, user.left, user.center, user.right);
}

void wait_left_up() {
    while (user.left) poll_user();
}

void wait_right_up() {
    while (user.right) poll_user();
}

void PointerToXY(int x, int y) {
    m_ax = fn_move;
    m_cx = reg(x);
    m_dx = reg(y);
    mouse_call();
}

void SetColumnRange(int max, int min) {
    m_ax = fn_column_range;
    m_cx = reg(min);
    m_dx = reg(max);
    mouse_call();
}

void SetRowRange(int max, int min) {
    m_ax = fn_row_range;
    m_cx = reg(min);
    m_dx = reg(max);
    mouse_call();
}

void xlat_alt(unsigned char& ch) {
    ch = alt_table[ch];
}

unsigned char xlat_alt_of(unsigned char ch) {
    return alt_table[ch];
}

} // namespace tarvik
