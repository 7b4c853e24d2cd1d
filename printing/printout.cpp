// The Print command: the print-range dialog, the printout with its window and
// the key that stops it, and the clean-up afterwards.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"
#include "printing/printout.h"
#include "toolkit/input.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/cursors.h"
#include "waveform/dialogs.h"
#include "waveform/layout.h"

namespace tarvik {

namespace {

// The strip of screen right of the print-range dialog, from its right edge to the screen's.
// A field's text may run past the window (an offered time of 11 characters already does,
// and a field takes 40), and close_window puts back only the window's own rectangle; the
// strip is saved when the dialog opens and put back when it closes, so that a cancelled
// dialog leaves the screen as it was.
class saved_strip {
public:
    saved_strip(int x1, int y1, int x2, int y2) : x1_(x1), y1_(y1) {
        if (x1 > x2 || y1 > y2) return;
        const unsigned size = ImageSize(x1, y1, x2, y2);
        if (size == 0) return;
        image_ = std::make_unique<std::uint8_t[]>(size);
        GetImage(x1, y1, x2, y2, image_.get());
    }
    ~saved_strip() {
        if (image_) PutImage(x1_, y1_, image_.get(), NormalPut);
    }
    saved_strip(const saved_strip&) = delete;
    saved_strip& operator=(const saved_strip&) = delete;

private:
    int x1_, y1_;
    std::unique_ptr<std::uint8_t[]> image_;
};

// Opens the window with the pointer hidden and writes its lines down from its corner, 9
// pixels apart; the caller puts the pointer back.
void open_text_window(gwindowrec& w, std::initializer_list<const char*> lines) {
    hide_pointer();
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    SetColor(look.colors[fore_color]);
    int y = w.y1 + 10;
    for (const char* text : lines) {
        messagexy(w.x1 + 15, y, text);
        y += 9;
    }
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

} // namespace

bool time_error() {
    gwindowrec w{rect::at(get_maxx() / 2 - 127, GetMaxY() / 2 - 40, 210, 80)};
    open_text_window(w, {"         ", "Invalid time. Please try again.",
                         "Press any key to continue or ESC", "to quit."});
    button ok;
    ok.init(w.x1 + 15 + 97, w.y2 - 25, "OK", true);
    recover_pointer();

    bool again = true;
    for (bool done = false; !done;) {
        if (KeyPressed()) {
            unsigned char ch = ScanKey();
            if (ch == CR || ch == 'O' || ch == 'o') {
                again = true;
                done = true;
            } else if (ch == ESC) {
                again = false;
                done = true;
            }
        }
        if (done) break;
        poll_user();
        if (user.left && ok.is_cursor(user.PointerX, user.PointerY)) {
            again = true;
            done = true;
        } else if (user.right) {
            again = false;
            done = true;
        }
    }
    wait_right_up();

    close_message_window(w);
    return again;
}

bool get_data(std::int32_t& t, int x, int y) {
    for (;;) {
        std::string text;
        get_sample_time(text, sample_time::count, t);
        trim(text);
        input(text, 40, x, y, Printable, Term, job.tc);
        if (job.tc == ESC) return false;
        std::int32_t value = 0;
        if (convert(text, value)) {
            t = value;
            return true;
        }
        if (fast_period_missing()) {
            // Only the trigger has a time before FAST has a period: say why, not "invalid",
            // and offer the field again.
            no_period_error();
        } else if (!time_error()) {
            return false;
        }
        // Try again with t's unchanged value. The editor writes its initial text without
        // clearing the field, so the rejected text is wiped first (written again in the
        // background colour, as the editor erases); otherwise its leftover characters would
        // show through the offered value.
        SetColor(look.colors[back_color]);
        messagexy(x, y, text);
    }
}

bool gparms(std::int32_t& start, std::int32_t& end, bool& breaks) {
    start = -static_cast<std::int32_t>(captured.trigger_point);
    end = buffer_size - static_cast<std::int32_t>(captured.trigger_point);
    breaks = false;
    std::string answer = "Yes";

    gwindowrec w{rect::at(get_maxx() / 2 - 150, GetMaxY() / 2 - 50, 300, 100)};
    const int r1 = w.y1 + 1 * (100 / 4) - 4;
    const int r2 = w.y1 + 2 * (100 / 4) - 4;
    const int r3 = w.y1 + 3 * (100 / 4) - 4;
    saved_strip beyond(w.x2 + 1, w.y1, GetMaxX(), w.y2); // put back after close_window
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    // The offered times run past the window's right edge; the strip there is put back.
    widen_innermost_window(GetMaxX() + 6);
    // The line editor leaves the back colour set (it hides its mark last), and so does a
    // rejected time wiped from its field: each prompt sets the window's text colour itself.
    auto prompt = [&](int y, const char* text) {
        SetColor(look.colors[fore_color]);
        messagexy(w.x1 + 20, y, text);
    };

    prompt(r1, " Enter Starting Time  :");
    if (!get_data(start, w.x1 + 220, r1)) {
        close_window(w);
        return false;
    }
    prompt(r2, " Enter Ending Time    :");
    if (!get_data(end, w.x1 + 220, r2)) {
        close_window(w);
        return false;
    }
    prompt(r3, " Insert Page Breaks ? :");
    unsigned char key = 0;
    input(answer, 40, w.x1 + 220, r3, Printable, Term, key);
    if (key == ESC) {
        close_window(w);
        return false;
    }
    breaks = answer.empty() || upper(answer).find('Y') != std::string::npos;
    close_window(w);
    return true;
}

void print_data() {
    gwindowrec w{rect::at(get_maxx() / 2 - 172, GetMaxY() / 2 - 27, 300, 55)};
    open_text_window(w, {"         ", "          Printing.....", "   (Press any key to abort!!)"});
    recover_pointer();

    job.old_y_inc = static_cast<std::int16_t>(layout.y_inc);
    layout.y_inc = 3 * layout.y_inc;
    job.gline = 0;
    job.tick_count = 0;

    SendByte(0x1B);
    SendByte(0x33);
    SendByte(0x18);
    print_names();
    print_marker();
    for (std::int32_t t = job.start_time;; ++t) {
        get_sample_time(job.time, sample_time::count, t);
        print_line(t + static_cast<std::int32_t>(captured.trigger_point));
        if (job.break_flag) {
            job.gline = static_cast<std::int16_t>(job.gline + 1);
            if (job.gline >= gline_count) {
                job.gline = 0;
                job.tick_count = 0;
                print_marker();
                SendByte(0x0C);
                print_names();
                print_marker();
            }
        }
        // An end before the start prints the start line alone.
        if (t >= job.end_time || KeyPressed()) break;
    }
    print_marker();
    SendByte(0x0C);

    layout.y_inc = job.old_y_inc;
    close_message_window(w);
}

void print_file() {
    if (!gparms(job.start_time, job.end_time, job.break_flag)) return;
    print_data();
    // The key that stopped the printout is taken here, so the command loop never
    // sees it.
    if (KeyPressed()) user.letter = static_cast<unsigned char>(ScanKey());
    SendByte(0x1B);
    SendByte(0x32);
    Lst.flush();
    paint_screen();
}

void file_print() {
    PointerOff();
    print_file();
    PointerOn();
}

} // namespace tarvik
