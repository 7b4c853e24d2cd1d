// The Config command: choose the sampling width and the printer port, each tried on the
// hardware.
//
// A configuration file may bring a width outside 1..4 or a port other than the three: the
// width dialog then starts with "^16 bit" (the default width) highlighted and the port
// dialog with "3^78" (the default port), without changing the setting until a choice is
// made.
#include "acquisition/port_setup.h"

#include <cctype>

#include "acquisition/settings.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/ports.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/layout.h"

namespace tarvik {
namespace {

// Reads a waiting key into `key`: Alt-letters count as the letter, compared upper-case.
void read_key(unsigned char& key) {
    if (!KeyPressed()) return;
    key = ScanKey();
    xlat_alt(key);
    if (key < 128) key = static_cast<unsigned char>(std::toupper(key));
}

// Down and Up: the highlight moves to the next (or previous) enabled button, wrapping.
int move_highlight(button* buttons, int count, int current, int step) {
    if (current >= 1 && current <= count) buttons[current - 1].unhighlight();
    int next = current;
    for (int tries = 0; tries < count; ++tries) {
        next += step;
        if (next > count) next = 1;
        if (next < 1) next = count;
        if (buttons[next - 1].check_enable()) break;
    }
    buttons[next - 1].highlight();
    return next;
}

// A warning window that stays until the right button is pressed or a key is typed.
// Returns true when a key dismissed it (the key is read and discarded).
bool show_warning(gwindowrec&& w, const char* const* lines, int count, int gap_before_last) {
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    int y = w.y1 + 10;
    for (int i = 0; i < count; ++i) {
        if (i == count - 1) y += gap_before_last - 9;
        messagexy(w.x1 + 20, y, lines[i]);
        y += 9;
    }
    recover_pointer();
    bool by_key = false;
    for (;;) {
        poll_user();
        if (user.right) {
            wait_right_up();
            break;
        }
        if (KeyPressed()) {
            ScanKey();
            by_key = true;
            break;
        }
    }
    hide_pointer();
    close_window(w);
    recover_pointer();
    return by_key;
}

constexpr const char* width_warning[] = {
    "The printer port is not responding",
    "on its' bi-directional port. If ",
    "you have a circuit connected to the",
    "sampling cable, this may not be a ",
    "problem. You must have a bi-",
    "directional printer card for this",
    "to work.",
    "Press any to continue...",
};
constexpr const char* port_warning[] = {"The printer port is not responding.",
                                        "Press any to continue..."};

constexpr std::uint16_t port_choices[] = {0x3BC, 0x378, 0x278};

} // namespace

bool test_prt(std::uint16_t port) {
    for (std::uint8_t i = 0; i <= 15; ++i) {
        outportb(static_cast<std::uint16_t>(port + 2), i);
        if ((inportb(static_cast<std::uint16_t>(port + 2)) & 0x0F) != i) return false;
    }
    return true;
}

bool test_256() {
    for (int i = 0; i <= 255; ++i) {
        outportb(settings.prt_port, static_cast<std::uint8_t>(i));
        Delay(1);
        if (inportb(settings.prt_port) != i) return false;
    }
    return true;
}

bool test_wdth(int width) {
    if (width < 3) return true;
    outportb(static_cast<std::uint16_t>(settings.prt_port + 2), 0x00);
    if (!test_256()) return false;
    outportb(static_cast<std::uint16_t>(settings.prt_port + 2), 0x24);
    if (test_256()) return false;
    return true;
}

// One pass of a choice dialog's loop: polls the mouse and the keyboard and answers the
// button chosen (1-based), 0 for none yet, or -1 when the right button or Esc closes the
// dialog. A left press on a button chooses it; hot[i] chooses button i + 1; Enter chooses
// the highlighted one; Down and Up move the highlight.
int poll_choice(button* b, int n, const char* hot, int& current, unsigned char& key) {
    poll_user();
    read_key(key);
    if (user.right) {
        wait_right_up();
        return -1;
    }
    if (key == ESC) return -1;
    if (user.left) {
        for (int i = 0; i < n; ++i)
            if (b[i].is_cursor(user.PointerX, user.PointerY)) return i + 1;
    }
    if (key == CR) return current;
    if (key == DownKey || key == UpKey) {
        current = move_highlight(b, n, current, key == DownKey ? +1 : -1);
        key = ' ';
        return 0;
    }
    for (int i = 0; i < n; ++i)
        if (key == static_cast<unsigned char>(hot[i])) return i + 1;
    return 0;
}

void width_dialog(int x0, int y0) {
    const int left_x = x0 + 40;
    const int top_y = y0 + 50;
    gwindowrec w{rect::at(left_x, top_y, 100, 100)};
    button b[4]{};
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    constexpr const char* titles[] = {"^4 bit", "^8 bit", "^Bi-di", "^16 bit"};
    for (int i = 0; i < 4; ++i) b[i].init(left_x + 50, top_y + 20 * (i + 1), titles[i], true);
    int current = (settings.width_mode >= 1 && settings.width_mode <= 4) ? settings.width_mode : 4;
    b[current - 1].highlight();
    recover_pointer();

    unsigned char key = ' ';
    for (;;) {
        const int choice = poll_choice(b, 4, "48B1", current, key);
        if (choice < 0) break;
        if (choice > 0) {
            if (settings.width_mode >= 1 && settings.width_mode <= 4)
                b[settings.width_mode - 1].unhighlight();
            else
                b[current - 1].unhighlight();
            settings.width_mode = static_cast<std::uint16_t>(choice);
            b[choice - 1].highlight();
            if (!test_wdth(choice)) {
                show_warning(gwindowrec{rect::at(get_maxx() / 2 - 165, GetMaxY() / 2, 320, 105)},
                             width_warning, 8, 18);
            }
            break;
        }
    }
    hide_pointer();
    close_window(w);
    recover_pointer();
}

void port_dialog(int x0, int y0) {
    const int left_x = x0 + 40;
    const int top_y = y0 + 50;
    gwindowrec w{rect::at(left_x, top_y, 100, 80)};
    button b[3]{};
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    constexpr const char* titles[] = {"^3BC", "3^78", "^278"};
    for (int i = 0; i < 3; ++i) b[i].init(left_x + 50, top_y + 20 * (i + 1), titles[i], true);
    auto button_of = [](std::uint16_t port) {
        for (int i = 0; i < 3; ++i)
            if (port_choices[i] == port) return i + 1;
        return 0;
    };
    int current = button_of(settings.prt_port);
    if (current == 0) current = 2;
    b[current - 1].highlight();
    recover_pointer();

    unsigned char key = ' ';
    for (;;) {
        const int choice = poll_choice(b, 3, "372", current, key);
        if (choice < 0) break;
        if (choice == 0) continue;
        const std::uint16_t port = port_choices[choice - 1];
        if (test_prt(port)) {
            if (const int old = button_of(settings.prt_port); old != 0)
                b[old - 1].unhighlight();
            else
                b[current - 1].unhighlight();
            settings.prt_port = port;
            b[choice - 1].highlight();
            break;
        }
        if (show_warning(gwindowrec{rect::at(get_maxx() / 2 - 100, GetMaxY() / 2, 320, 40)},
                         port_warning, 2, 9))
            key = ' ';
        if (key == ESC || key == CR) break;
    }
    hide_pointer();
    close_window(w);
    recover_pointer();
}

void setup_config() {
    const int x0 = layout.display[2].org_x;
    const int y0 = layout.data_start_y + 10;
    gwindowrec w{rect::at(x0, y0, 100, 60)};
    button b[2]{};
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    b[0].init(x0 + 50, y0 + 20, "^Width", true);
    b[1].init(x0 + 50, y0 + 40, "^Port", true);
    recover_pointer();
    int current = 1;
    b[0].highlight();

    unsigned char key = ' ';
    for (;;) {
        poll_user();
        read_key(key);
        if (user.left) {
            if (b[0].is_cursor(user.PointerX, user.PointerY)) {
                width_dialog(x0, y0);
                break;
            }
            if (b[1].is_cursor(user.PointerX, user.PointerY)) {
                port_dialog(x0, y0);
                break;
            }
        }
        if (key == 'W' || (key == CR && current == 1)) {
            width_dialog(x0, y0);
            break;
        }
        if (key == 'P' || (key == CR && current == 2)) {
            port_dialog(x0, y0);
            break;
        }
        if (key == DownKey || key == UpKey) {
            current = move_highlight(b, 2, current, key == DownKey ? +1 : -1);
            key = ' ';
        }
        if (user.right) {
            wait_right_up();
            break;
        }
        if (key == ESC) break;
    }
    hide_pointer();
    close_window(w);
    recover_pointer();
}

} // namespace tarvik
