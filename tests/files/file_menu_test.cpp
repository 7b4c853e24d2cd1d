// The file menu driven from the keyboard on a headless machine: moving the highlight, hot
// keys in both cases and with Alt, loading and saving datasets, and which files Exit and
// Quit write.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "files/config.h"
#include "files/dataset.h"
#include "files/defaults.h"
#include "platform/runtime/dos.h"
#include "shell/file_menu.h"
#include "tests/files/files_fixture.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "waveform/view.h"

namespace tarvik::testing {
namespace {

void press(const std::vector<std::string>& keys) {
    for (const auto& k : keys) ASSERT_TRUE(host::press_key(k)) << k;
}

std::string words_file(int count, std::uint16_t seed) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        auto w = static_cast<std::uint16_t>(i * 3 + seed);
        bytes += static_cast<char>(w & 0xFF);
        bytes += static_cast<char>(w >> 8);
    }
    return bytes;
}

// Records the files completed in a directory (a new file renamed into place, or a file
// written and closed), in order.
class file_writes {
public:
    explicit file_writes(const fs::path& dir) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~file_writes() { ::close(fd_); }
    std::vector<std::string> names() {
        alignas(inotify_event) char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (char* p = buf; p < buf + n;) {
                auto* e = reinterpret_cast<inotify_event*>(p);
                std::string name = e->len ? e->name : "";
                // Temporaries are closed and then renamed; only the rename completes a file.
                // A temporary written without a name is reported under "#" and its inode.
                const bool temporary =
                    name.find(".~") != std::string::npos || (!name.empty() && name[0] == '#');
                if ((e->mask & IN_MOVED_TO) || !temporary) names_.push_back(name);
                p += sizeof(inotify_event) + e->len;
            }
        }
        return names_;
    }

private:
    int fd_ = -1;
    std::vector<std::string> names_;
};

// Runs the menu and returns the exit code when a command ends the program, else -1.
int run_menu() {
    try {
        file_menu();
    } catch (const program_halt& h) {
        return h.code;
    }
    return -1;
}

using file_menu_keys = files_test;

TEST_F(file_menu_keys, highlight_wraps_round_the_nine_entries) {
    // Down nine times comes back to New: Enter then runs New.
    view.zoom = 5;
    view.x_inc = 16;
    settings.design_name = "KEPT";
    press({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Enter"});
    EXPECT_EQ(run_menu(), -1);
    EXPECT_EQ(view.zoom, 1);
    EXPECT_EQ(settings.design_name, "");

    // Up from New is Quit: the program ends and writes nothing.
    write_bytes(cfg_name, "untouched\r\n");
    file_writes writes(dir_);
    press({"Up", "Enter"});
    EXPECT_EQ(run_menu(), 0);
    EXPECT_TRUE(writes.names().empty());
    EXPECT_EQ(read_bytes(cfg_name), "untouched\r\n");
}

TEST_F(file_menu_keys, load_by_hot_key_in_any_form_looks_for_upper_case_files) {
    const std::vector<std::pair<const char*, std::string>> forms = {
        {"l", "l"}, {"L", "L"}, {"Alt-L", "Alt-L"}, {"Alt-l", "Alt-l"}};
    for (const auto& [what, key] : forms) {
        SCOPED_TRACE(what);
        write_bytes("DEMO.DAT", words_file(16385, 11));
        write_bytes("DEMO.CFG", "zoom = 3\r\ndesign_name = OTHER\r\n");
        set_defaults();
        view.x_inc = 1;
        zap_buffer();
        press({key});
        host::type_text("demo.dat");
        press({"Enter"});
        EXPECT_EQ(run_menu(), -1);
        EXPECT_EQ(settings.design_name, "DEMO");
        EXPECT_EQ(view.zoom, 3);
        EXPECT_EQ(view.x_inc, 4);
        EXPECT_EQ(get_sample(16384), static_cast<std::uint16_t>(16384 * 3 + 11));
    }
}

TEST_F(file_menu_keys, load_that_fails_changes_nothing) {
    struct row {
        const char* what;
        int words; // in FAIL.DAT; -1: no DAT file
    };
    const row rows[] = {{"short sample file", 100}, {"configuration without samples", -1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::error_code ec;
        fs::remove("FAIL.DAT", ec);
        if (r.words >= 0) write_bytes("FAIL.DAT", words_file(r.words, 1));
        write_bytes("FAIL.CFG", "zoom = 6\r\ntimebase = 5\r\n");
        set_defaults();
        view.x_inc = 1;
        settings.design_name = "BEFORE";
        zap_buffer();
        press({"l"});
        host::type_text("fail");
        press({"Enter"});
        EXPECT_EQ(run_menu(), -1);
        EXPECT_EQ(settings.design_name, "BEFORE");
        EXPECT_EQ(view.zoom, 1);
        EXPECT_EQ(settings.timebase, 2);
        if (r.words < 0) {
            EXPECT_EQ(get_sample(0), 0);
        }
    }
}

TEST_F(file_menu_keys, save_without_a_name_asks_for_one) {
    view.zoom = 2;
    view.x_inc = 2;
    file_writes writes(dir_);
    press({"s"});
    host::type_text("first.set");
    press({"Enter"});
    EXPECT_EQ(run_menu(), -1);
    EXPECT_EQ(settings.design_name, "FIRST");
    EXPECT_EQ(writes.names(), (std::vector<std::string>{"TARVIK.CFG", "FIRST.CFG", "FIRST.DAT"}));
    EXPECT_EQ(read_bytes("FIRST.CFG"), cfg_text());
    EXPECT_NE(read_bytes(cfg_name).find("design_name = FIRST\r\n"), std::string::npos);
}

// An empty name (Enter, or Esc, at once) names no dataset: only the main file is written,
// and it records no design; no ".CFG" or ".DAT" appears.
TEST_F(file_menu_keys, save_with_an_empty_name_writes_only_the_main_file) {
    for (const char* end_key : {"Enter", "Esc"}) {
        SCOPED_TRACE(end_key);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
        settings.design_name.clear();
        file_writes writes(dir_);
        press({"a", end_key});
        EXPECT_EQ(run_menu(), -1);
        EXPECT_EQ(settings.design_name, "");
        EXPECT_EQ(writes.names(), std::vector<std::string>{"TARVIK.CFG"});
        EXPECT_EQ(dir_entries(dir_), std::vector<std::string>{"TARVIK.CFG"});
        EXPECT_NE(read_bytes(cfg_name).find("design_name = UNKNOWN\r\n"), std::string::npos);
    }
}

// Save As takes a name only when the main file gives it back at the next start: "run-2"
// reads back as RUN-2 (not as RUN, whose dataset the next Esc would overwrite); a name
// that reads back as none or as another name is refused, and nothing is written.
TEST_F(file_menu_keys, save_as_takes_only_names_that_read_back) {
    struct row {
        const char* typed;
        const char* saved_as; // nullptr: refused
    };
    const row rows[] = {
        {"run-2", "RUN-2"},
        {"a_b-c.set", "A_B-C"},
        {"run2", "RUN2"},
        {".", nullptr},
        {"..", nullptr},
        {"...", nullptr},
        {"unknown", nullptr},
        {"my run", nullptr},
        {"run ", nullptr},
        // A name that holds a key reads back too: the key's own line comes later.
        {"scope_mode", "SCOPE_MODE"},
        {"x_cursor=7", "X_CURSOR=7"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
        set_defaults();
        settings.design_name = "BEFORE";
        captured.scope_mode = 3;
        file_writes writes(dir_);
        press({"a"});
        host::type_text(r.typed);
        press({"Enter"});
        EXPECT_EQ(run_menu(), -1);
        if (r.saved_as == nullptr) {
            EXPECT_EQ(settings.design_name, "BEFORE");
            EXPECT_TRUE(writes.names().empty());
            EXPECT_TRUE(dir_entries(dir_).empty());
            continue;
        }
        const std::string name = r.saved_as;
        EXPECT_EQ(settings.design_name, name);
        std::vector<std::string> files{name + ".CFG", name + ".DAT", "TARVIK.CFG"};
        std::sort(files.begin(), files.end());
        EXPECT_EQ(dir_entries(dir_), files);
        // The next start reads the same name back, and the settings with it.
        set_defaults();
        settings.design_name.clear();
        (void)get_cfg(cfg_name);
        EXPECT_EQ(settings.design_name, name);
        EXPECT_EQ(captured.scope_mode, 3);
    }
}

// The refusal is told: "Not a name to save under..." stands in a message window (the
// window's 3 seconds at the real pace, so that the watcher sees it), then the screen is
// put back.
TEST_F(file_menu_keys, refused_name_is_told_in_a_message_window) {
    host::set_time_scale(1.0);
    for (int i = 1; i <= num_colors; ++i) look.colors[i] = normal_palette[i];
    const std::string text = "Not a name to save under...";
    auto text_shown = [&text] {
        const auto px = screen_pixels();
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8 * static_cast<int>(text.size()); ++col) {
                const bool ink =
                    font8x8[static_cast<unsigned char>(text[col / 8])][row] & (0x80 >> (col % 8));
                const auto want = ink ? look.colors[fore_color] : look.colors[back_color];
                if (px[static_cast<std::size_t>(259 + row) * 640 + 239 + col] != want) return false;
            }
        return true;
    };
    bool seen = false;
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done && !(seen = text_shown())) std::this_thread::yield();
    });
    press({"a"});
    host::type_text("..");
    press({"Enter"});
    EXPECT_EQ(run_menu(), -1);
    done = true;
    watcher.join();
    host::set_time_scale(0.0005);
    EXPECT_TRUE(seen) << "no message window";
    EXPECT_FALSE(text_shown()) << "the message window was not closed";
    EXPECT_TRUE(dir_entries(dir_).empty());
}

TEST_F(file_menu_keys, exit_writes_the_main_file_around_the_design) {
    settings.design_name = "EX";
    write_bytes(cfg_name, "old\r\n");
    file_writes writes(dir_);
    press({"x"});
    EXPECT_EQ(run_menu(), 0);
    EXPECT_EQ(writes.names(),
              (std::vector<std::string>{"TARVIK.CFG", "EX.CFG", "EX.DAT", "TARVIK.CFG"}));
    EXPECT_EQ(read_bytes(cfg_name), cfg_text());
}

TEST_F(file_menu_keys, quit_leaves_every_file_untouched) {
    settings.design_name = "Q";
    write_bytes(cfg_name, "main\r\n");
    write_bytes("Q.CFG", "design\r\n");
    write_bytes("Q.DAT", "samples");
    file_writes writes(dir_);
    press({"Alt-Q"});
    EXPECT_EQ(run_menu(), 0);
    EXPECT_TRUE(writes.names().empty());
    EXPECT_EQ(read_bytes(cfg_name), "main\r\n");
    EXPECT_EQ(read_bytes("Q.CFG"), "design\r\n");
    EXPECT_EQ(read_bytes("Q.DAT"), "samples");
}

TEST_F(file_menu_keys, esc_closes_the_menu_and_puts_the_screen_back) {
    file_writes writes(dir_);
    press({"Esc"});
    EXPECT_EQ(run_menu(), -1);
    press({"b", "Enter"}); // the about box, closed with Enter
    EXPECT_EQ(run_menu(), -1);
    EXPECT_TRUE(writes.names().empty());
}

} // namespace
} // namespace tarvik::testing
