// The SDL2 window: presents the framebuffer at up to 60 frames a second when it changed,
// draws the mouse pointer over the picture (never into the framebuffer), turns the host's
// keys and mouse into PC keys and driver events, and plays the speaker as a square wave.
// The main thread runs this loop; it sleeps in SDL_WaitEventTimeout while nothing happens.
//
// The picture is always shown at a whole scale, centred in the window with a black border
// when the window is larger: the window may be resized and maximised, down to one scale's
// size, and F11 (or the window manager) puts it on the whole display, at the largest whole
// scale that fits; the mouse and the pointer warps go through the same transform (`view`). One
// pointer shows: the system's cursor is hidden over the window while the driver's arrow is shown.
//
// The picture goes to the window's own surface (on X11 a shared-memory image), with no
// renderer and so no GL context: a GL context would bring a software rasteriser with a
// thread per core and some 70 MB to show a 640 x 480 picture. The frame is scaled onto the
// surface by SDL's nearest-pixel blit, which at a whole scale repeats each pixel exactly.
#include "platform/sdl/sdl_presenter.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/screen.h"

namespace tarvik::platform {
namespace {

constexpr int width = 640, height = 480;
constexpr auto frame_interval = std::chrono::milliseconds(16);
// The loop wakes every frame while things happen, and more rarely once the picture and the
// input have been still for a while (input wakes it at once in any case).
constexpr int busy_timeout_ms = 16;
constexpr int still_timeout_ms = 100;
constexpr auto still_after = std::chrono::seconds(1);

// The pointer: an arrow with its hot spot at the top-left corner. 'X' outline (black),
// '.' fill (white), ' ' transparent.
constexpr std::array<const char*, 16> arrow = {
    "X          ", "XX         ", "X.X        ", "X..X       ", "X...X      ", "X....X     ",
    "X.....X    ", "X......X   ", "X.......X  ", "X........X ", "X.....XXXXX", "X..X..X    ",
    "X.X X..X   ", "XX  X..X   ", "X    X..X  ", "     XXX   ",
};

struct window_state {
    SDL_Window* window = nullptr;
    SDL_Surface* frame = nullptr; // the picture, 640 x 480 ARGB over `rgb`
    SDL_AudioDeviceID audio = 0;
    Uint32 wake_event = 0;
    bool hidden = false;
    bool system_cursor_shown = true;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(screen_pixels);
    std::vector<std::uint32_t> rgb = std::vector<std::uint32_t>(screen_pixels);
};

window_state state;

// --- Speaker ------------------------------------------------------------------------------
std::atomic<unsigned> speaker_hz{0};

struct tone {
    double phase = 0;
    int rate = 48000;
};
tone audio_tone;

void SDLCALL fill_audio(void* user, Uint8* stream, int len) {
    auto* t = static_cast<tone*>(user);
    auto* out = reinterpret_cast<Sint16*>(stream);
    const int samples = len / static_cast<int>(sizeof(Sint16));
    const unsigned hz = speaker_hz.load();
    constexpr Sint16 amplitude = 2500;
    for (int i = 0; i < samples; ++i) {
        if (hz == 0) {
            out[i] = 0;
            continue;
        }
        out[i] = t->phase < 0.5 ? amplitude : static_cast<Sint16>(-amplitude);
        t->phase += static_cast<double>(hz) / t->rate;
        if (t->phase >= 1.0) t->phase -= 1.0;
    }
}

std::atomic<bool> audio_wanted{false};

// The audio device opens (on the main thread) at the first tone, so that a run that never
// sounds never touches the sound system.
void set_speaker(unsigned hz) {
    speaker_hz.store(hz);
    if (hz != 0) audio_wanted.store(true);
}

bool audio_tried = false;

// The sound library's own complaints: without a sound device, ALSA (which SDL loads) writes
// some eight lines of configuration errors to standard error while SDL tries it. Its error
// handler is set to one that says nothing; the window says in one line that there is no
// sound instead.
extern "C" void quiet_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void quieten_sound_library() {
    using handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!alsa) return; // no ALSA: nothing to quieten
    if (auto set = reinterpret_cast<int (*)(handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
        set(&quiet_alsa_error);
    // The library stays loaded for SDL, which opens it too.
}

void no_sound(const char* why) {
    std::fprintf(stderr, "tarvik: no sound device (%s); the speaker is silent\n", why);
}

void open_audio() {
    audio_tried = true;
    quieten_sound_library();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        no_sound(SDL_GetError());
        return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = fill_audio;
    want.userdata = &audio_tone;
    state.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (state.audio == 0) {
        no_sound(SDL_GetError());
        return;
    }
    audio_tone.rate = have.freq > 0 ? have.freq : 48000;
    SDL_PauseAudioDevice(state.audio, 0);
}

// --- Keys ---------------------------------------------------------------------------------
const char* named_key(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_ESCAPE: return "Esc";
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return "Enter";
    case SDLK_TAB: return "Tab";
    case SDLK_BACKSPACE: return "Backspace";
    case SDLK_UP: return "Up";
    case SDLK_DOWN: return "Down";
    case SDLK_LEFT: return "Left";
    case SDLK_RIGHT: return "Right";
    case SDLK_HOME: return "Home";
    case SDLK_END: return "End";
    case SDLK_PAGEUP: return "PgUp";
    case SDLK_PAGEDOWN: return "PgDn";
    case SDLK_INSERT: return "Ins";
    case SDLK_DELETE: return "Del";
    case SDLK_F1: return "F1";
    case SDLK_F2: return "F2";
    case SDLK_F3: return "F3";
    case SDLK_F4: return "F4";
    case SDLK_F5: return "F5";
    case SDLK_F6: return "F6";
    case SDLK_F7: return "F7";
    case SDLK_F8: return "F8";
    case SDLK_F9: return "F9";
    case SDLK_F10: return "F10";
    case SDLK_F11: return "F11";
    case SDLK_F12: return "F12";
    default: return nullptr;
    }
}

// The keypad with Num Lock off: the PC's keypad then gives the cursor keys (the same scan
// codes as the grey ones). With Num Lock on its digits arrive as text.
const char* keypad_key(SDL_Scancode code) {
    switch (code) {
    case SDL_SCANCODE_KP_8: return "Up";
    case SDL_SCANCODE_KP_2: return "Down";
    case SDL_SCANCODE_KP_4: return "Left";
    case SDL_SCANCODE_KP_6: return "Right";
    case SDL_SCANCODE_KP_7: return "Home";
    case SDL_SCANCODE_KP_1: return "End";
    case SDL_SCANCODE_KP_9: return "PgUp";
    case SDL_SCANCODE_KP_3: return "PgDn";
    case SDL_SCANCODE_KP_0: return "Ins";
    case SDL_SCANCODE_KP_PERIOD: return "Del";
    default: return nullptr;
    }
}

bool ctrl_held(Uint16 mod) {
    return mod & KMOD_CTRL;
}
// AltGr (right Alt with the mode shift) types characters; it is not the PC's Alt.
bool alt_held(Uint16 mod) {
    return (mod & KMOD_LALT) || ((mod & KMOD_RALT) && !(mod & KMOD_MODE));
}

std::string with_prefixes(Uint16 mod, std::string name, bool shift_counts) {
    if (shift_counts && (mod & KMOD_SHIFT)) name = "Shift-" + name;
    if (ctrl_held(mod)) name = "Ctrl-" + name;
    if (alt_held(mod)) name = "Alt-" + name;
    return name;
}

// F11 is the window's own key: it puts the window on the whole display and back. The
// program reads no F11 (with Ctrl or Alt it still goes to the program as a key).
void toggle_fullscreen() {
    const bool full = (SDL_GetWindowFlags(state.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(state.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void on_key_down(const SDL_KeyboardEvent& k) {
    const Uint16 mod = k.keysym.mod;
    if (k.keysym.sym == SDLK_F11 && !ctrl_held(mod) && !alt_held(mod)) {
        if (!k.repeat) toggle_fullscreen();
        return;
    }
    const char* name = named_key(k.keysym.sym);
    if (!name && !(mod & KMOD_NUM)) name = keypad_key(k.keysym.scancode);
    if (name) {
        host::offer_key(with_prefixes(mod, name, true));
        return;
    }
    // Plain characters arrive as text; Ctrl and Alt combinations only as key events.
    const SDL_Keycode sym = k.keysym.sym;
    if ((ctrl_held(mod) || alt_held(mod)) && sym >= 0x20 && sym < 0x7F) {
        if (sym == ' ') {
            host::offer_key(with_prefixes(mod, "Space", false));
            return;
        }
        host::offer_key(with_prefixes(mod, std::string(1, static_cast<char>(sym)), false));
    }
}

void on_text(const SDL_TextInputEvent& t) {
    const Uint16 mod = static_cast<Uint16>(SDL_GetModState());
    if (ctrl_held(mod) || alt_held(mod)) return; // already sent as a combination
    for (const char* p = t.text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F) host::offer_key(c == ' ' ? "Space" : std::string(1, char(c)));
    }
}

// --- The picture's place in the window -------------------------------------------------------
// The largest whole scale at which the picture fits a w x h area (at least 1), and the
// picture's top-left corner centred in it. Window pixel (wx, wy) shows screen pixel
// ((wx - left) / scale, (wy - top) / scale).
struct view {
    int scale = 1, left = 0, top = 0;
};

int fitting_scale(int w, int h) {
    return std::max(1, std::min(w / width, h / height));
}

view view_of_window() {
    int w = width, h = height;
    SDL_GetWindowSize(state.window, &w, &h);
    view v;
    v.scale = fitting_scale(w, h);
    v.left = (w - width * v.scale) / 2;
    v.top = (h - height * v.scale) / 2;
    return v;
}

int axis_to_screen(int window_coordinate, int origin, int scale, int limit) {
    const int d = window_coordinate - origin;
    // Division towards minus infinity, so that the border left of the picture maps below 0.
    const int pixel = d >= 0 ? d / scale : -((-d + scale - 1) / scale);
    return std::clamp(pixel, 0, limit - 1);
}

void to_screen(int wx, int wy, int& x, int& y) {
    const view v = view_of_window();
    x = axis_to_screen(wx, v.left, v.scale, width);
    y = axis_to_screen(wy, v.top, v.scale, height);
}

// The window pixel at the middle of screen pixel (x, y), which maps back to (x, y); a point
// beyond the picture (the driver's ranges may reach past it) is taken at its edge.
void to_window(int x, int y, int& wx, int& wy) {
    const view v = view_of_window();
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    wx = v.left + x * v.scale + v.scale / 2;
    wy = v.top + y * v.scale + v.scale / 2;
}

// --- Mouse --------------------------------------------------------------------------------
void on_motion(int wx, int wy) {
    int x = 0, y = 0;
    to_screen(wx, wy, x, y);
    host::mouse_move(x, y);
}

void on_button(const SDL_MouseButtonEvent& b, bool down) {
    on_motion(b.x, b.y);
    switch (b.button) {
    case SDL_BUTTON_LEFT: host::mouse_set_button(host::mouse_button::left, down); break;
    case SDL_BUTTON_RIGHT: host::mouse_set_button(host::mouse_button::right, down); break;
    case SDL_BUTTON_MIDDLE: host::mouse_set_button(host::mouse_button::center, down); break;
    default: break;
    }
}

// The program put the pointer somewhere (a cursor drag puts it back on the line): the host's
// pointer goes there too, while it is over the window and the arrow is shown, so that the
// hand's next movement starts from the line. Motion events still queued from before the
// warp would bring the old place back: they are dropped.
void follow_pointer_warp(std::uint64_t& warps_taken) {
    const auto warp = host::take_pointer_warp(warps_taken);
    if (!warp || SDL_GetMouseFocus() != state.window || !host::mouse_pointer().visible) return;
    int wx = 0, wy = 0, x = 0, y = 0;
    SDL_GetMouseState(&wx, &wy);
    to_screen(wx, wy, x, y);
    if (x == warp->x && y == warp->y) return;
    to_window(warp->x, warp->y, wx, wy);
    SDL_FlushEvent(SDL_MOUSEMOTION);
    SDL_WarpMouseInWindow(state.window, wx, wy);
}

// One pointer: the system's cursor is hidden over the window while the driver's arrow
// shows. The program hides its arrow for a moment whenever it draws under it; the system
// cursor comes back only once the arrow has stayed hidden for a while, so that it does not
// flicker while the program draws.
constexpr auto cursor_back_after = std::chrono::milliseconds(300);

void show_system_cursor(bool arrow_visible) {
    static auto hidden_since = std::chrono::steady_clock::now();
    const auto now = std::chrono::steady_clock::now();
    if (arrow_visible) hidden_since = now;
    const bool want = !arrow_visible && now - hidden_since >= cursor_back_after;
    if (want == state.system_cursor_shown) return;
    state.system_cursor_shown = want;
    SDL_ShowCursor(want ? SDL_ENABLE : SDL_DISABLE);
}

// --- Picture ------------------------------------------------------------------------------
void draw_pointer(const host::pointer_state& p) {
    for (int row = 0; row < static_cast<int>(arrow.size()); ++row) {
        const int y = p.y + row;
        if (y < 0 || y >= height) continue;
        for (int col = 0; arrow[row][col]; ++col) {
            const int x = p.x + col;
            if (x < 0 || x >= width) continue;
            const char c = arrow[row][col];
            if (c == 'X') state.rgb[y * width + x] = 0xFF000000u;
            if (c == '.') state.rgb[y * width + x] = 0xFFFFFFFFu;
        }
    }
}

// The picture with the pointer where the loop last took it.
void present(const host::pointer_state& pointer) {
    copy_screen(state.pixels.data());
    for (int i = 0; i < screen_pixels; ++i)
        state.rgb[i] = 0xFF000000u | palette_rgb[state.pixels[i] & 15];
    if (pointer.visible) draw_pointer(pointer);
    // The window's surface is fetched anew each time: a change of size replaces it.
    SDL_Surface* surface = SDL_GetWindowSurface(state.window);
    if (surface == nullptr) return;
    const view v = view_of_window();
    SDL_Rect place{v.left, v.top, width * v.scale, height * v.scale};
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_BlitScaled(state.frame, nullptr, surface, &place);
    SDL_UpdateWindowSurface(state.window);
}

// --- The presenter's operations -----------------------------------------------------------
void close_window();

// The window's scale: without --scale the largest whole scale at which the window fits the
// display's usable area. A --scale too large for the display is lowered to that, with a
// note: a window larger than the display would hide the menu bar or the bottom line.
int window_scale(int asked) {
    SDL_Rect usable{0, 0, width, height};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 && SDL_GetDisplayBounds(0, &usable) != 0)
        return asked > 0 ? asked : 1;
    const int fits = fitting_scale(usable.w, usable.h);
    if (asked <= 0) return fits;
    if (asked > fits) {
        std::fprintf(stderr, "tarvik: --scale=%d does not fit the %d x %d display; using %d\n",
                     asked, usable.w, usable.h, fits);
        return fits;
    }
    return asked;
}

bool open_window(const host::options& opts) {
    // Signals are the host's (SIGINT and SIGTERM end the program as closing the window).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's surface is the driver's own framebuffer, not a texture of a renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    // Without a display SDL falls back to its offscreen or dummy driver, whose window
    // nobody sees: that is no screen at all, unless SDL_VIDEODRIVER asked for it.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver != nullptr && (std::string_view(driver) == "offscreen" ||
                                                 std::string_view(driver) == "dummy");
    if (invisible && std::getenv("SDL_VIDEODRIVER") == nullptr) {
        SDL_Quit();
        return false;
    }
    const int scale = window_scale(opts.scale);
    state.window = SDL_CreateWindow("Tarvik", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    width * scale, height * scale, SDL_WINDOW_RESIZABLE);
    if (state.window) SDL_SetWindowMinimumSize(state.window, width, height);
    if (state.window && SDL_GetWindowSurface(state.window) != nullptr)
        state.frame = SDL_CreateRGBSurfaceWithFormatFrom(state.rgb.data(), width, height, 32,
                                                         width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (state.frame) SDL_SetSurfaceBlendMode(state.frame, SDL_BLENDMODE_NONE);
    if (!state.frame) {
        std::fprintf(stderr, "tarvik: cannot open the window: %s\n", SDL_GetError());
        close_window();
        return false;
    }
    state.wake_event = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    audio_tried = false;
    audio_wanted.store(false);
    host::set_sound_output(&set_speaker);
    return true;
}

void run_window() {
    std::uint64_t shown_generation = ~std::uint64_t{0};
    host::pointer_state shown_pointer{-1, -1, false};
    std::uint64_t warps_taken = 0;
    bool dirty = true;
    auto last_frame = std::chrono::steady_clock::now() - frame_interval;
    auto last_activity = std::chrono::steady_clock::now();
    while (!host::program_finished()) {
        SDL_Event e;
        const bool still = std::chrono::steady_clock::now() - last_activity > still_after;
        if (SDL_WaitEventTimeout(&e, still ? still_timeout_ms : busy_timeout_ms)) {
            last_activity = std::chrono::steady_clock::now();
            do {
                switch (e.type) {
                case SDL_QUIT: host::request_close(); break;
                case SDL_KEYDOWN: on_key_down(e.key); break;
                case SDL_TEXTINPUT: on_text(e.text); break;
                case SDL_MOUSEMOTION: on_motion(e.motion.x, e.motion.y); break;
                case SDL_MOUSEBUTTONDOWN: on_button(e.button, true); break;
                case SDL_MOUSEBUTTONUP: on_button(e.button, false); break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                        e.window.event == SDL_WINDOWEVENT_SHOWN ||
                        e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                        dirty = true;
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) host::request_close();
                    break;
                default: break;
                }
            } while (SDL_PollEvent(&e));
        }
        host::tick();
        if (!audio_tried && audio_wanted.load()) open_audio();
        if (host::shell_running() != state.hidden) {
            state.hidden = !state.hidden;
            if (state.hidden) {
                SDL_HideWindow(state.window);
            } else {
                SDL_ShowWindow(state.window);
                SDL_RaiseWindow(state.window);
                dirty = true;
            }
        }
        if (state.hidden) continue;
        follow_pointer_warp(warps_taken);
        show_system_cursor(host::mouse_pointer().visible);
        const auto now = std::chrono::steady_clock::now();
        if (now - last_frame < frame_interval) continue;
        const std::uint64_t generation = screen_generation();
        const host::pointer_state pointer = host::mouse_pointer();
        const bool pointer_changed =
            pointer.visible != shown_pointer.visible ||
            (pointer.visible && (pointer.x != shown_pointer.x || pointer.y != shown_pointer.y));
        if (dirty || generation != shown_generation || pointer_changed) {
            present(pointer);
            shown_generation = generation;
            shown_pointer = pointer;
            dirty = false;
            last_frame = now;
            last_activity = now;
        }
    }
}

void close_window() {
    host::set_sound_output(nullptr);
    if (state.audio) SDL_CloseAudioDevice(state.audio);
    if (state.frame) SDL_FreeSurface(state.frame);
    if (state.window) SDL_DestroyWindow(state.window);
    state.audio = 0;
    state.frame = nullptr;
    state.window = nullptr;
    SDL_Quit();
}

void wake_window() {
    if (state.wake_event == 0 || state.wake_event == static_cast<Uint32>(-1)) return;
    SDL_Event e{};
    e.type = state.wake_event;
    SDL_PushEvent(&e);
}

} // namespace

host::presenter sdl_presenter() {
    host::presenter p;
    p.open = &open_window;
    p.run = &run_window;
    p.close = &close_window;
    p.wake = &wake_window;
    return p;
}

} // namespace tarvik::platform
