// Pop-up windows, key reading and MiscTool's Beep and Abort.
#include "toolkit/windows.h"

#include <iterator>
#include <vector>

#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/graph.h"
#include "toolkit/input.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"

namespace tarvik {

namespace {

// The rectangles of the windows open now, innermost last.
struct open_rect {
    rect area;
    int field_x2; // the right edge for the fields inside (the frame's, unless widened)
};
std::vector<open_rect> open_windows;

void forget_window(const gwindowrec& w) {
    for (auto it = open_windows.rbegin(); it != open_windows.rend(); ++it) {
        if (it->area == w) {
            open_windows.erase(std::next(it).base());
            return;
        }
    }
}

} // namespace

void open_window(gwindowrec& w, int fill, int border) {
    // The block is sized by the graphics system for the rectangle. A rectangle too large
    // for one image block (ImageSize 0) cannot be saved: the window is still drawn, and
    // close_window then has nothing to put back. The program's dialogs stay far below it.
    const unsigned size = ImageSize(w.x1, w.y1, w.x2, w.y2);
    w.ptr.reset();
    if (size > 0) {
        w.ptr = std::make_unique<std::uint8_t[]>(size);
        GetImage(w.x1, w.y1, w.x2, w.y2, w.ptr.get());
        open_windows.push_back({w, w.x2});
    }
    SetFillStyle(SolidFill, fill);
    SetWriteMode(CopyPut);
    SetColor(fill);
    Bar(w.x1, w.y1, w.x2, w.y2);
    SetColor(border);
    Rectangle(w.x1 + 5, w.y1 + 5, w.x2 - 5, w.y2 - 5);
}

void close_window(gwindowrec& w) {
    if (!w.ptr) return;
    PutImage(w.x1, w.y1, w.ptr.get(), NormalPut);
    w.ptr.reset();
    forget_window(w);
}

void discard_window(gwindowrec& w) {
    if (!w.ptr) return;
    w.ptr.reset();
    forget_window(w);
}

std::optional<rect> innermost_window() {
    if (open_windows.empty()) return std::nullopt;
    const open_rect& r = open_windows.back();
    return rect::corners(r.area.x1, r.area.y1, r.field_x2, r.area.y2);
}

void widen_innermost_window(int x2) {
    if (!open_windows.empty()) open_windows.back().field_x2 = x2;
}

gwindowrec open_message_window(int width, const std::string& text) {
    gwindowrec w{rect::at(get_maxx() / 2 - 100, GetMaxY() / 2, width, 50)};
    open_window(w, look.colors[back_color], look.colors[fore_color]);
    messagexy(w.x1 + 20, w.y1 + 20, text);
    return w;
}

void close_message_window(gwindowrec& w) {
    hide_pointer();
    close_window(w);
    recover_pointer();
}

unsigned char ScanKey() {
    auto ch = static_cast<unsigned char>(ReadKey());
    if (ch == 0 && KeyPressed()) {
        ch = static_cast<unsigned char>(ReadKey());
        if (ch < 128) ch = static_cast<unsigned char>(ch + 128);
    }
    if (ch == 3) misctool::Abort("Program terminated by user");
    return ch;
}

namespace misctool {

void Beep() {
    Sound(220);
    Delay(200);
    NoSound();
}

void Abort(const std::string& msg) {
    Window(1, 1, 80, 25);
    TextColor(15);
    TextBackground(0);
    LowVideo();
    GotoXY(1, 25);
    Write(msg);
    ClrEol();
    // The message stands as one whole line on standard output.
    WriteLn("");
    Halt(0);
}

} // namespace misctool

} // namespace tarvik
