// The SDL2 window: presents the framebuffer at up to 60 frames a second when it changed,
// draws the mouse pointer over the picture (never into the framebuffer), turns the host's
// keys and mouse into PC keys and driver events, and plays the speaker as a square wave.
// The main thread runs this loop; it sleeps in SDL_WaitEventTimeout while nothing happens.
#include "platform/sdl_presenter.h"

#include <SDL.h>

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

#include "platform/screen.h"

namespace tarvik::platform {
namespace {

constexpr int width = 640, height = 480;
constexpr auto frame_interval = std::chrono::milliseconds(16);
// The loop wakes every frame while things happen, and more rarely once the picture and the
// input have been still for a while (input wakes it at once in any case).
constexpr int busy_timeout_ms = 16;
// With no event, a change to the picture is noticed only when the wait runs out, so it can show up
// to 100 ms late after a still second, unless wake_window cuts the wait short.
constexpr int still_timeout_ms = 100;
constexpr auto still_after = std::chrono::seconds(1);

// The pointer: an arrow with its hot spot at the top-left corner. 'X' outline (black),
// '.' fill (white), ' ' transparent.
constexpr std::array<const char*, 16> arrow = {
    "X          ", "XX         ", "X.X        ", "X..X       ", "X...X      ", "X....X     ",
    "X.....X    ", "X......X   ", "X.......X  ", "X........X ", "X.....XXXXX", "X..X..X    ",
    "X.X X..X   ", "XX  X..X   ", "X    X..X  ", "     XXX   ",
};

// Belongs to the thread that runs the loop. The audio callback reads none of it, only speaker_hz
// and audio_tone. Handles stay null or 0 until made, and close_window relies on that to know what
// to destroy.
struct window_state {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_AudioDeviceID audio = 0;
    Uint32 wake_event = 0;
    int scale = 2;
    // Follows host::shell_running(): run_window hides or shows the window when the two differ, and
    // draws nothing while this is true.
    bool hidden = false;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(screen_pixels);
    std::vector<std::uint32_t> rgb = std::vector<std::uint32_t>(screen_pixels);
};

window_state state;

// --- Speaker ------------------------------------------------------------------------------
std::atomic<unsigned> speaker_hz{0};

struct tone {
    // Position within one wave period, from 0 up to 1. It lives outside the callback so that the
    // wave goes on unbroken from one buffer to the next.
    double phase = 0;
    int rate = 48000;
};
tone audio_tone;

// Runs on SDL's audio thread. The pitch is read once per buffer, so a new tone starts at a buffer
// edge, about 21 ms apart for 1024 samples at 48000 Hz.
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
        // At 1000 Hz and 48000 samples a second the phase grows by 1/48 per sample: about 24
        // samples high, then 24 low. During silence the phase stands still, and the next tone goes
        // on from there.
        t->phase += static_cast<double>(hz) / t->rate;
        if (t->phase >= 1.0) t->phase -= 1.0;
    }
}

std::atomic<bool> audio_wanted{false};

// The audio device opens (on the main thread) at the first tone, so that a run that never
// sounds never touches the sound system.
void set_speaker(unsigned hz) {
    speaker_hz.store(hz);
    // Stays set when the tone ends, so a beep shorter than one pass of the loop still gets the
    // device opened.
    if (hz != 0) audio_wanted.store(true);
}

bool audio_tried = false;

void open_audio() {
    // Set before the first step that can fail, so that a machine without sound is tried once and
    // not on every pass of run_window.
    audio_tried = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return; // no audio: the speaker is silent
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = fill_audio;
    want.userdata = &audio_tone;
    // With 0 for the allowed changes, SDL converts to whatever the hardware takes, and fill_audio
    // can count on one channel of 16-bit samples. The device starts paused, which leaves time to
    // set the rate below before the callback first uses it.
    state.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (state.audio == 0) return;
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

bool ctrl_held(Uint16 mod) {
    return mod & KMOD_CTRL;
}
// AltGr (right Alt with the mode shift) types characters; it is not the PC's Alt.
bool alt_held(Uint16 mod) {
    return (mod & KMOD_LALT) || ((mod & KMOD_RALT) && !(mod & KMOD_MODE));
}

// Each prefix goes in front of the last, so the order is fixed whatever was pressed first: F1 with
// all three held gives "Alt-Ctrl-Shift-F1".
std::string with_prefixes(Uint16 mod, std::string name, bool shift_counts) {
    if (shift_counts && (mod & KMOD_SHIFT)) name = "Shift-" + name;
    if (ctrl_held(mod)) name = "Ctrl-" + name;
    if (alt_held(mod)) name = "Alt-" + name;
    return name;
}

void on_key_down(const SDL_KeyboardEvent& k) {
    const Uint16 mod = k.keysym.mod;
    if (const char* name = named_key(k.keysym.sym)) {
        host::offer_key(with_prefixes(mod, name, true));
        return;
    }
    // Plain characters arrive as text; Ctrl and Alt combinations only as key events.
    const SDL_Keycode sym = k.keysym.sym;
    // Only keys whose keycode is printable ASCII make combinations. The keycode is that of the
    // unshifted key and Shift is not counted, so Ctrl+A and Ctrl+Shift+A both give "Ctrl-a".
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
    // The text is UTF-8. Characters outside ASCII consist of bytes from 0x80 up, so they are
    // dropped whole, while plain characters in the same event still go through one by one.
    for (const char* p = t.text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F) host::offer_key(c == ' ' ? "Space" : std::string(1, char(c)));
    }
}

// --- Mouse --------------------------------------------------------------------------------
int to_screen(int window_coordinate, int limit) {
    // At scale 2, window x 1279 becomes 639. A coordinate beyond the window is held at the nearest
    // edge, so the host gets only positions on the screen.
    return std::clamp(window_coordinate / state.scale, 0, limit - 1);
}

void on_button(const SDL_MouseButtonEvent& b, bool down) {
    // The position goes first, so that the button acts where the click happened even if no motion
    // event came before it.
    host::mouse_move(to_screen(b.x, width), to_screen(b.y, height));
    switch (b.button) {
    case SDL_BUTTON_LEFT: host::mouse_set_button(host::mouse_button::left, down); break;
    case SDL_BUTTON_RIGHT: host::mouse_set_button(host::mouse_button::right, down); break;
    case SDL_BUTTON_MIDDLE: host::mouse_set_button(host::mouse_button::center, down); break;
    default: break;
    }
}

// --- Picture ------------------------------------------------------------------------------
void draw_pointer(const host::pointer_state& p) {
    for (int row = 0; row < static_cast<int>(arrow.size()); ++row) {
        const int y = p.y + row;
        // Clipping is per pixel, so the arrow may hang over any edge: at x 635 only its first five
        // columns are drawn. Without the test on x, the rest would land at the start of the next
        // row.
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
    // The whole picture is converted again each time, which also wipes the pointer drawn last
    // time. The mask keeps the palette index within 0 to 15.
    for (int i = 0; i < screen_pixels; ++i)
        state.rgb[i] = 0xFF000000u | palette_rgb[state.pixels[i] & 15];
    if (pointer.visible) draw_pointer(pointer);
    SDL_UpdateTexture(state.texture, nullptr, state.rgb.data(), width * 4);
    SDL_RenderClear(state.renderer);
    SDL_RenderCopy(state.renderer, state.texture, nullptr, nullptr);
    SDL_RenderPresent(state.renderer);
}

// --- The presenter's operations -----------------------------------------------------------
void close_window();

bool open_window(const host::options& opts) {
    // Signals are the host's (SIGINT and SIGTERM end the program as closing the window).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
    state.scale = opts.scale;
    state.window = SDL_CreateWindow("Tarvik", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                    width * state.scale, height * state.scale, 0);
    // Each step runs only if the one before it worked, with a software renderer as second choice.
    // The texture is therefore null after any failure, and one test below covers all three.
    if (state.window) state.renderer = SDL_CreateRenderer(state.window, -1, 0);
    if (!state.renderer && state.window)
        state.renderer = SDL_CreateRenderer(state.window, -1, SDL_RENDERER_SOFTWARE);
    if (state.renderer)
        state.texture = SDL_CreateTexture(state.renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!state.texture) {
        std::fprintf(stderr, "tarvik: cannot open the window: %s\n", SDL_GetError());
        close_window();
        return false;
    }
    state.wake_event = SDL_RegisterEvents(1);
    // on_text depends on this: SDL sends SDL_TEXTINPUT events only while text input is on.
    SDL_StartTextInput();
    audio_tried = false;
    audio_wanted.store(false);
    host::set_sound_output(&set_speaker);
    return true;
}

void run_window() {
    std::uint64_t shown_generation = ~std::uint64_t{0};
    host::pointer_state shown_pointer{-1, -1, false};
    bool dirty = true;
    // Set one interval back so that the first frame is not held up.
    auto last_frame = std::chrono::steady_clock::now() - frame_interval;
    auto last_activity = std::chrono::steady_clock::now();
    while (!host::program_finished()) {
        SDL_Event e;
        const bool still = std::chrono::steady_clock::now() - last_activity > still_after;
        if (SDL_WaitEventTimeout(&e, still ? still_timeout_ms : busy_timeout_ms)) {
            last_activity = std::chrono::steady_clock::now();
            // Everything queued is handled before the picture is looked at, so a burst of mouse
            // motion costs one redraw at most.
            do {
                switch (e.type) {
                case SDL_QUIT: host::request_close(); break;
                case SDL_KEYDOWN: on_key_down(e.key); break;
                case SDL_TEXTINPUT: on_text(e.text); break;
                case SDL_MOUSEMOTION:
                    host::mouse_move(to_screen(e.motion.x, width), to_screen(e.motion.y, height));
                    break;
                case SDL_MOUSEBUTTONDOWN: on_button(e.button, true); break;
                case SDL_MOUSEBUTTONUP: on_button(e.button, false); break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                        e.window.event == SDL_WINDOWEVENT_SHOWN)
                        dirty = true;
                    // Closing the only window normally brings SDL_QUIT as well, so the host may be
                    // asked to close twice.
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
        // Events and host::tick() still get their turn while hidden; only drawing is skipped.
        if (state.hidden) continue;
        const auto now = std::chrono::steady_clock::now();
        // A change that comes too early is not lost: the shown values stay as they were, so a
        // later pass still sees the difference.
        if (now - last_frame < frame_interval) continue;
        // Read before present() copies the pixels. If the screen changes in between, the recorded
        // generation is already out of date and the next frame draws again; read afterwards, that
        // change could be missed.
        const std::uint64_t generation = screen_generation();
        const host::pointer_state pointer = host::mouse_pointer();
        // A hidden pointer that moves needs no redraw.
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
    // Detached first, so that the host no longer has set_speaker as its output while the device
    // goes away. The rest goes in reverse order of creation, since a texture belongs to its
    // renderer and the renderer to its window. Also runs after a failed open_window, when some
    // handles are still null.
    host::set_sound_output(nullptr);
    if (state.audio) SDL_CloseAudioDevice(state.audio);
    if (state.texture) SDL_DestroyTexture(state.texture);
    if (state.renderer) SDL_DestroyRenderer(state.renderer);
    if (state.window) SDL_DestroyWindow(state.window);
    state.audio = 0;
    state.texture = nullptr;
    state.renderer = nullptr;
    state.window = nullptr;
    SDL_Quit();
}

void wake_window() {
    // No event number to push: 0 before open_window has registered one, and -1 when SDL had none
    // left.
    if (state.wake_event == 0 || state.wake_event == static_cast<Uint32>(-1)) return;
    SDL_Event e{};
    e.type = state.wake_event;
    // SDL allows this call from any thread. The event has no case in run_window; its arrival alone
    // ends the wait and counts as activity.
    SDL_PushEvent(&e);
}

} // namespace

// Only hands over the four functions; SDL is first touched when the host calls open. They all work
// on the one shared state, so there is a single window however often this is called.
host::presenter sdl_presenter() {
    host::presenter p;
    p.open = &open_window;
    p.run = &run_window;
    p.close = &close_window;
    p.wake = &wake_window;
    return p;
}

} // namespace tarvik::platform
