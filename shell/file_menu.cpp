// The file menu, the design-name dialog, the command shell and the about box.
#include "shell/file_menu.h"

#include <array>
#include <cstdint>
#include <string>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "files/config.h"
#include "files/dataset.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/graph.h"
#include "printing/printout.h"
#include "shell/main.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik {

namespace {

unsigned char upcase(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Waits until the right mouse button is up again.
void wait_right_release() {
    poll_user();
    while (user.right) {
        // KeyPressed lets the host rest while nothing is pending: no busy spin here.
        (void)KeyPressed();
        poll_user();
    }
}

enum class entry { new_dataset = 1, load, save, save_as, print, dos, about, exit, quit };

constexpr std::array<const char*, 9> entry_titles = {"^New    ", "^Load   ", "^Save   ",
                                                     "save ^As", "^Print  ", "^Dos    ",
                                                     "a^Bout  ", "e^Xit   ", "^Quit   "};

void exit_program() {
    put_cfg(cfg_name);
    if (design_to_save()) file_save();
    CloseGraph();
    Halt(0);
}

void quit_program() {
    CloseGraph();
    capture_unit_done();
    Halt(0);
}

// New: the default settings, and the view that hangs on the default zoom, as a fresh start
// has it (x_inc, samples_per_screen, shift_size; the pan bar is drawn from them when the
// menu repaints). The other defaults carry nothing derived: the names, boxes, marks and
// status panel are all drawn again from the settings by that repaint.
void new_dataset() {
    new_defaults();
    calc_zoom_parms();
}

void run_entry(entry e) {
    switch (e) {
    case entry::new_dataset: new_dataset(); break;
    case entry::load: file_load(); break;
    case entry::save: file_save(); break;
    case entry::save_as: save_as(); break;
    case entry::print: file_print(); break;
    case entry::dos: go_dos(); break;
    case entry::about: about(); break;
    case entry::exit: exit_program(); break;
    case entry::quit: quit_program(); break;
    }
}

} // namespace

void file_menu() {
    int ox = 0, oy = 0;
    layout.menu[1].get_org(ox, oy);
    hide_pointer();
    gwindowrec w{rect::at(ox + 10, layout.data_start_y, 100, 200)};
    open_window(w, look.colors[back_color], look.colors[fore_color]);

    indexed_array<button, 1, 9> entries;
    for (int i = 1; i <= 9; ++i)
        entries[i].init(w.x1 + 50, w.y1 + 20 * i, entry_titles[i - 1], true);
    recover_pointer();
    int current = 1;
    entries[current].highlight();

    auto step = [&](int direction) {
        // Every entry is enabled, but the highlight moves past a disabled one all the same.
        int next = current;
        for (int tries = 0; tries < 9; ++tries) {
            next = (next - 1 + direction + 9) % 9 + 1;
            if (entries[next].check_enable()) break;
        }
        entries[current].unhighlight();
        current = next;
        entries[current].highlight();
    };

    bool done = false;
    bool right_ended = false;
    entry chosen = entry::about; // what ran; only read when ran is set
    bool ran = false;
    auto choose = [&](int i) {
        chosen = static_cast<entry>(i);
        ran = true;
        done = true;
        run_entry(chosen);
    };

    while (!done) {
        if (KeyPressed()) {
            unsigned char ch = ScanKey();
            xlat_alt(ch);
            ch = upcase(ch);
            if (ch == ESC) {
                done = true;
            } else if (ch == DownKey) {
                step(+1);
            } else if (ch == UpKey) {
                step(-1);
            } else if (ch == CR) {
                choose(current);
            } else {
                for (int i = 1; i <= 9 && !done; ++i)
                    if (entries[i].hot_key == ch && entries[i].check_enable()) choose(i);
            }
        }
        if (done) break;
        poll_user();
        if (user.left) {
            for (int i = 1; i <= 9 && !done; ++i)
                if (entries[i].is_cursor(user.PointerX, user.PointerY)) choose(i);
        }
        if (!done && user.right) {
            done = true;
            right_ended = true;
        }
    }
    if (right_ended) wait_right_release();

    // Dos rebuilt the whole screen while the menu was open: the picture under the menu is
    // that of before the shell, and putting it back would cover part of the new one.
    if (ran && chosen == entry::dos)
        discard_window(w);
    else
        close_message_window(w);
    if (ran && (chosen == entry::new_dataset || chosen == entry::load)) {
        paint_screen();
    } else {
        layout.force = true;
        update_display();
        layout.force = false;
    }
}

void get_name(std::string& s, std::string& typed) {
    gwindowrec w{rect::corners(40, GetMaxY() / 2 - 40, get_maxx() - 40, GetMaxY() / 2 - 40 + 50)};
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    messagexy(w.x1 + 20, w.y1 + 20, "Please enter design name : ");
    SetColor(look.mono_flag ? look.colors[back_color] : look.colors[fore_color]);
    std::string text;
    unsigned char key = 0;
    // Whichever key ends the entry, Esc included, the text typed so far is the name.
    input(text, 128, w.x1 + 235, w.y1 + 20, Printable, Term, key);
    upstring(text);
    typed = text;
    strip_file_type(text);
    s = text;
    close_message_window(w);
}

void get_name(std::string& s) {
    std::string typed;
    get_name(s, typed);
}

void file_load() {
    std::string name;
    get_name(name);
    gwindowrec w = open_message_window(200, "Loading Dataset...");
    if (load_design_data(name)) {
        read_design_cfg(name);
        settings.design_name = name;
        captured.design_not_loaded = false;
    }
    close_message_window(w);
}

void file_save() {
    if (settings.design_name.empty()) {
        save_as();
        return;
    }
    captured.design_not_loaded =
        false; // saved at the user's asking: the design is what is in memory
    gwindowrec w = open_message_window(200, "Saving Dataset...");
    save_dataset();
    close_message_window(w);
    put_cfg(cfg_name);
}

void save_as() {
    std::string name, typed;
    get_name(name, typed);
    // A name is taken only when the main file will give it back at the next start: one
    // that reads back as another name (a blank in it, "UNKNOWN") or as none (".", "..")
    // would have the next Esc write over another dataset, or save nowhere. Nothing typed
    // is no name, as before.
    if (!typed.empty() && !design_name_reads_back(name)) {
        gwindowrec m = open_message_window(290, "Not a name to save under...");
        Delay(3000);
        close_message_window(m);
        return;
    }
    settings.design_name = name;
    captured.design_not_loaded = false;
    gwindowrec w = open_message_window(200, "Saving Dataset...");
    put_cfg(cfg_name);
    save_dataset();
    close_message_window(w);
}

void go_dos() {
    if (design_to_save()) file_save();
    CloseGraph();
    WriteLn("Type EXIT to return to TARVIK.");
    WriteLn();
    // The command interpreter; the platform runs the user's shell in its place. When it
    // cannot be started the screen is rebuilt at once, without a message.
    Exec("c:\\command.com", "");
    init_sys();
    paint_screen();
}

// The banner, after three blanks, fits inside the about box's frame (390 wide, frame 5
// pixels inside, text from 15 pixels in).
static_assert(15 + 8 * (3 + std::char_traits<char>::length(version)) <= 390 - 6,
              "the banner runs past the about box");

void about() {
    gwindowrec w{rect::at(get_maxx() / 2 - 195, GetMaxY() / 2 - 40, 390, 80)};
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    SetColor(look.mono_flag ? look.colors[fore_color] : look.colors[text_color]);
    const int x = w.x1 + 15;
    const int y = w.y1 + 10;
    messagexy(x, y, std::string("   ") + version);
    messagexy(x, y + 18, "16 channels through the printer port or a");
    messagexy(x, y + 27, "ZR16 card. Licensed GPL-2.0-or-later.");
    button ok;
    ok.init(w.x1 + 15 + 195 - 12, w.y1 + 80 - 25, "OK", true);
    recover_pointer();

    for (;;) {
        if (KeyPressed()) {
            unsigned char ch = ScanKey();
            if (ch == CR || ch == ESC) break;
        }
        poll_user();
        if (user.left && ok.is_cursor(user.PointerX, user.PointerY)) break;
        if (user.right) {
            wait_right_release();
            break;
        }
    }
    close_message_window(w);
}

} // namespace tarvik
