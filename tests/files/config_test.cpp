// The configuration file: the writer's exact bytes, the reader's rules, and what a failed
// write leaves behind.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "acquisition/settings.h"
#include "files/config.h"
#include "files/defaults.h"
#include "platform/runtime/dos.h"
#include "shell/main.h"
#include "tests/files/files_fixture.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik::testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const char* const sample_names[16] = {"Clock", "data 1", "RD#", "WR#",     "A0", "a1",
                                      "Bus-7", "  x",    "ALE", "Trace 9", "",   "^Odd",
                                      "n13",   "N14",    "x15", "LAST"};

void set_sample_state() {
    settings.design_name = "DEMO";
    captured.store_time = 5;
    captured.scope_mode = 7;
    settings.timebase = 4;
    settings.trigger_word = 0x00FF;
    settings.trigger_mask = 0xA5F0;
    view.x_cursor = 123;
    view.y_cursor = 456;
    captured.trigger_point = 8192;
    view.x_offset = 300;
    view.signals_per_screen = 8;
    view.zoom = 3;
    view.x_inc = 4;
    settings.width_mode = 2;
    settings.prt_port = 0x378;
    captured.clk = 0.84;
    for (int k = 1; k <= 16; ++k)
        captured.names[static_cast<std::size_t>(k - 1)] = sample_names[k - 1];
}

std::string expected_sample_file() {
    std::string t = std::string(version) + "\r\n" +
                    "design_name = DEMO\r\n"
                    "store_time = 5\r\n"
                    "scope_mode = 7\r\n"
                    "timebase = 4\r\n"
                    "trigger_word = 00FFH\r\n"
                    "trigger_mask = A5F0H\r\n"
                    "x_cursor = 123\r\n"
                    "y_cursor = 456\r\n"
                    "trigger_point = 8192\r\n"
                    "x_offset = 300\r\n"
                    "signals_per_screen = 8\r\n"
                    "zoom = 3\r\n"
                    "width_mode = 2\r\n"
                    "prt_port = 0378H\r\n"
                    "fast_sample_time =  0.84\r\n"
                    "\r\n"
                    "; Trace names....\r\n"
                    "\r\n";
    for (const char* n : sample_names) t += std::string(n) + "\r\n";
    return t;
}

// Line n (1-based) of a CR LF text.
std::string line_of(const std::string& text, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) start = text.find("\r\n", start) + 2;
    return text.substr(start, text.find("\r\n", start) - start);
}

using config_file = files_test;

TEST_F(config_file, written_file_is_exact_and_reads_back_every_setting) {
    set_sample_state();
    CaptureStdout();
    EXPECT_TRUE(put_cfg(cfg_name));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(read_bytes(cfg_name), expected_sample_file());
    EXPECT_EQ(dir_entries(dir_), std::vector<std::string>{"TARVIK.CFG"});

    set_defaults();
    view.x_inc = 1;
    captured.clk = 0.0;
    CaptureStdout();
    read_cfg(cfg_name);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(settings.design_name, "DEMO");
    EXPECT_EQ(captured.store_time, 5);
    EXPECT_EQ(captured.scope_mode, 7);
    EXPECT_EQ(settings.timebase, 4);
    EXPECT_EQ(settings.trigger_word, 0x00FF);
    EXPECT_EQ(settings.trigger_mask, 0xA5F0);
    EXPECT_EQ(view.x_cursor, 123);
    EXPECT_EQ(view.y_cursor, 456);
    EXPECT_EQ(captured.trigger_point, 8192);
    EXPECT_EQ(view.x_offset, 300);
    EXPECT_EQ(view.signals_per_screen, 8);
    EXPECT_EQ(view.zoom, 3);
    EXPECT_EQ(view.x_inc, 4);
    EXPECT_EQ(view.shift_size, 8); // from signals_per_screen, read on the line before zoom
    EXPECT_EQ(settings.width_mode, 2);
    EXPECT_EQ(settings.prt_port, 0x378);
    EXPECT_DOUBLE_EQ(captured.clk, 0.84);
    for (int k = 1; k <= 16; ++k)
        EXPECT_EQ(captured.names[static_cast<std::size_t>(k - 1)], sample_names[k - 1]);
    // And the state read back writes the same bytes again.
    EXPECT_EQ(cfg_text(), expected_sample_file());
}

TEST_F(config_file, writer_forms) {
    struct row {
        const char* what;
        std::function<void()> set;
        int line;
        const char* text;
    };
    const row rows[] = {
        {"no design", [] { settings.design_name.clear(); }, 2, "design_name = UNKNOWN"},
        {"card active",
         [] {
             settings.zr16 = true;
             settings.zr16_port = 0x300;
             settings.prt_port = 0x300;
         },
         15, "zr16_port = 0300H"},
        {"no card", [] { settings.prt_port = 0x3BC; }, 15, "prt_port = 03BCH"},
        {"clk zero", [] { captured.clk = 0.0; }, 16, "fast_sample_time =  0.00"},
        {"clk two digits", [] { captured.clk = 12.5; }, 16, "fast_sample_time = 12.50"},
        {"clk rounded", [] { captured.clk = 123.456; }, 16, "fast_sample_time = 123.46"},
        {"negative x_offset", [] { view.x_offset = -5; }, 11, "x_offset = -5"},
        {"large trigger point", [] { captured.trigger_point = 65535; }, 10,
         "trigger_point = 65535"},
        {"hex digits", [] { settings.trigger_mask = 0x0ABC; }, 7, "trigger_mask = 0ABCH"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        set_defaults();
        settings.zr16 = false;
        settings.prt_port = 0x378;
        captured.clk = 0.0;
        r.set();
        const std::string text = cfg_text();
        EXPECT_EQ(line_of(text, r.line), r.text);
        EXPECT_EQ(line_of(text, 1), version);
    }
}

TEST_F(config_file, reading_rules) {
    auto names = [](std::string section_tail) {
        return "; Trace names....\r\n\r\n" + section_tail;
    };
    std::string sixteen;
    for (int k = 1; k <= 16; ++k) sixteen += "N" + std::to_string(k) + "\r\n";
    std::string defaults_text;
    const std::string long_line = "x_cursor = 7 " + std::string(300, 'x') + " zoom = 5";

    struct row {
        const char* what;
        std::string file;
        std::function<void()> before; // state before reading
        std::function<void()> check;
        const char* file_name = "TARVIK.CFG";
        std::string out = "";   // standard output expected
        bool as_design = false; // read through read_design_cfg of the name without type
    };
    const std::vector<row> rows = {
        {"mixed case without blanks", "Zoom=3\r\n", [] {},
         [] {
             EXPECT_EQ(view.zoom, 3);
             EXPECT_EQ(view.x_inc, 4);
         }},
        {"line starting with a blank", " zoom = 3\r\n", [] {},
         [] {
             EXPECT_EQ(view.zoom, 1);
             EXPECT_EQ(view.x_inc, 1);
         }},
        {"comment", ";zoom = 3\r\n", [] {}, [] { EXPECT_EQ(view.zoom, 1); }},
        {"digits as far as they run", "x_cursor = 12abc\r\n", [] {},
         [] { EXPECT_EQ(view.x_cursor, 12); }},
        {"hex in lower case", "trigger_word = 1f\r\n", [] {},
         [] {
             EXPECT_EQ(settings.trigger_word, 0x001F);
             EXPECT_EQ(line_of(cfg_text(), 6), "trigger_word = 001FH");
         }},
        {"hex with a dollar", "trigger_word = $1F\r\n", [] { settings.trigger_word = 0x1234; },
         [] { EXPECT_EQ(settings.trigger_word, 0); }},
        {"UNKNOWN empties the design", "design_name = UNKNOWN\r\n",
         [] { settings.design_name = "OLD"; }, [] { EXPECT_EQ(settings.design_name, ""); }},
        {"design line of a design file", "design_name = OTHER\r\nzoom = 2\r\n",
         [] { settings.design_name = "DEMO"; },
         [] {
             EXPECT_EQ(settings.design_name, "DEMO");
             EXPECT_EQ(view.zoom, 2);
         },
         "DEMO.CFG"},
        {"design TARVIK shares the main file", "design_name = SOMEONE\r\nzoom = 2\r\n",
         [] { settings.design_name = "TARVIK"; },
         [] {
             EXPECT_EQ(settings.design_name, "SOMEONE");
             EXPECT_EQ(view.zoom, 2);
         },
         "TARVIK.CFG", "", true},
        {"design name with a hyphen and a directory part", "design_name = C:\\WORK\\X-1\r\n", [] {},
         [] { EXPECT_EQ(settings.design_name, "C:\\WORK\\X-1"); }},
        {"design name saved with a hyphen", "design_name = RUN-2\r\nzoom = 2\r\n", [] {},
         [] {
             EXPECT_EQ(settings.design_name, "RUN-2");
             EXPECT_EQ(view.zoom, 2);
         }},
        {"design name up to a blank", "design_name = MY SET\r\n", [] {},
         [] { EXPECT_EQ(settings.design_name, "MY"); }},
        {"name section cut short", names("Alpha\r\nbeta"),
         [] {
             for (int k = 1; k <= 16; ++k) captured.names[static_cast<std::size_t>(k - 1)] = "old";
         },
         [] {
             EXPECT_EQ(captured.names[0], "Alpha");
             EXPECT_EQ(captured.names[1], "beta");
             for (int k = 3; k <= 16; ++k)
                 EXPECT_EQ(captured.names[static_cast<std::size_t>(k - 1)], "") << k;
         }},
        {"names taken as they stand", names("  lead;\r\n" + std::string("a\0b", 3) + "\r\n"), [] {},
         [] {
             EXPECT_EQ(captured.names[0], "  lead;");
             EXPECT_EQ(captured.names[1], std::string("a\0b", 3));
         }},
        {"line after the names is not upper-cased", names(sixteen + "zoom = 4\r\n"), [] {},
         [] {
             EXPECT_EQ(view.zoom, 1);
             EXPECT_EQ(captured.names[15], "N16");
         }},
        {"upper-case line after the names", names(sixteen + "ZOOM = 4\r\n"), [] {},
         [] { EXPECT_EQ(view.zoom, 4); }},
        {"keys after the names section", names(sixteen + "\r\nzoom = 4\r\n"), [] {},
         [] { EXPECT_EQ(view.zoom, 4); }},
        {"value without digits: out of range", "x_cursor =\r\n", [] {},
         [] { EXPECT_EQ(view.x_cursor, 1); }},
        {"value without digits: any", "scope_mode =\r\n", [] { captured.scope_mode = 5; },
         [] { EXPECT_EQ(captured.scope_mode, 0); }},
        {"zoom 0 ignored", "zoom =\r\n",
         [] {
             view.zoom = 2;
             view.x_inc = 2;
             view.shift_size = 99;
         },
         [] {
             EXPECT_EQ(view.zoom, 2);
             EXPECT_EQ(view.x_inc, 2);
             EXPECT_EQ(view.shift_size, 99);
         }},
        {"zoom 8 ignored", "zoom = 8\r\n",
         [] {
             view.zoom = 2;
             view.x_inc = 2;
         },
         [] {
             EXPECT_EQ(view.zoom, 2);
             EXPECT_EQ(view.x_inc, 2);
         }},
        {"zoom 7", "zoom = 7\r\n", [] { view.signals_per_screen = 16; },
         [] {
             EXPECT_EQ(view.x_inc, 64);
             EXPECT_EQ(view.shift_size, 15);
         }},
        {"ranges of store_time and timebase", "store_time = 9\r\ntimebase = 0\r\n", [] {},
         [] {
             EXPECT_EQ(captured.store_time, 3);
             EXPECT_EQ(settings.timebase, 2);
         }},
        {"store_time and timebase 8", "store_time = 8\r\ntimebase = 8\r\n", [] {},
         [] {
             EXPECT_EQ(captured.store_time, 8);
             EXPECT_EQ(settings.timebase, 8);
         }},
        {"x_offset bounded at zoom 1", "x_offset = 20000\r\n", [] {},
         [] { EXPECT_EQ(view.x_offset, 16384 - 514); }},
        {"x_offset bounded at the zoom read", "x_offset = 20000\r\nzoom = 7\r\n", [] {},
         [] { EXPECT_EQ(view.x_offset, 16384 - 8); }},
        {"x_offset past 16 bits", "x_offset = 40000\r\n", [] { view.x_offset = 7; },
         [] { EXPECT_EQ(view.x_offset, 0); }},
        {"number kept to 16 bits", "x_cursor = 65537\r\ny_cursor = 99999999999999999999\r\n", [] {},
         [] {
             EXPECT_EQ(view.x_cursor, 1);
             EXPECT_EQ(view.y_cursor, 4);
         }},
        {"real that does not convert", "fast_sample_time = 1.2.3\r\n", [] { captured.clk = 5.0; },
         [] { EXPECT_EQ(captured.clk, 0.0); }},
        {"real", "fast_sample_time = 12.345\r\n", [] {},
         [] { EXPECT_DOUBLE_EQ(captured.clk, 12.345); }},
        {"real as long as a line holds", "fast_sample_time = 1" + std::string(400, '0') + "\r\n",
         [] {},
         [] {
             EXPECT_DOUBLE_EQ(captured.clk, 1e235);
             EXPECT_EQ(line_of(cfg_text(), 16).size(), 19u + 236u + 3u); // all 236 digits
         }},
        {"long line cut at 255 characters", long_line + "\r\ny_cursor = 9\r\n", [] {},
         [] {
             EXPECT_EQ(view.x_cursor, 7);
             EXPECT_EQ(view.zoom, 1);
             EXPECT_EQ(view.y_cursor, 9);
         }},
        {"several keys on one line", "timebase zoom = 3\r\n", [] {},
         [] {
             EXPECT_EQ(settings.timebase, 3);
             EXPECT_EQ(view.zoom, 3);
         }},
        {"LF and CR line ends, no last end", "zoom = 2\ntimebase = 5\rx_cursor = 3", [] {},
         [] {
             EXPECT_EQ(view.zoom, 2);
             EXPECT_EQ(settings.timebase, 5);
             EXPECT_EQ(view.x_cursor, 3);
         }},
        {"zr16_port without a card", "zr16_port = 0300H\r\n", [] { settings.prt_port = 0x278; },
         [] { EXPECT_EQ(settings.prt_port, 0x378); }},
        {"prt_port with a card", "prt_port = 0278H\r\nzr16_port = 0280H\r\n",
         [] {
             settings.zr16 = true;
             settings.zr16_port = 0x300;
             settings.prt_port = 0x300;
         },
         [] {
             EXPECT_EQ(settings.prt_port, 0x300);
             EXPECT_EQ(settings.zr16_port, 0x300);
         }},
        {"port that does not respond", "prt_port = 0100H\r\n", [] {},
         [] { EXPECT_EQ(settings.prt_port, 0x100); }, "TARVIK.CFG",
         "Initialization error : SPECIFIED PRINTER PORT NOT RESPOMDING.\n"},
        {"port that responds", "prt_port = 0378H\r\n", [] { settings.prt_port = 0; },
         [] { EXPECT_EQ(settings.prt_port, 0x378); }},
        {"trace count beyond the names", "signals_per_screen = 40\r\n", [] {},
         [] { EXPECT_EQ(view.signals_per_screen, 16); }},
        {"trace count", "signals_per_screen = 4\r\n", [] {},
         [] { EXPECT_EQ(view.signals_per_screen, 4); }},
        {"banner line carries no setting", std::string(version) + "\r\n",
         [&defaults_text] { defaults_text = cfg_text(); },
         [&defaults_text] { EXPECT_EQ(cfg_text(), defaults_text); }},
        {"NUL bytes inside a line", std::string("\0\0zoom = 2\0", 11), [] {},
         [] { EXPECT_EQ(view.zoom, 2); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        test::reset_analyser_state();
        settings.prt_port = 0x378;
        r.before();
        write_bytes(r.file_name, r.file);
        CaptureStdout();
        if (r.as_design) {
            std::string design = r.file_name;
            strip_file_type(design);
            read_design_cfg(design);
        } else {
            read_cfg(r.file_name);
        }
        EXPECT_EQ(GetCapturedStdout(), r.out);
        r.check();
        EXPECT_EQ(read_bytes(r.file_name), r.file) << "the reader leaves the file alone";
        fs::remove(r.file_name);
    }
}

TEST_F(config_file, missing_file_is_created_from_the_state) {
    set_sample_state();
    const std::string expected = cfg_text();
    CaptureStdout();
    read_cfg(cfg_name);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(read_bytes(cfg_name), expected);
    EXPECT_EQ(cfg_text(), expected);
}

TEST_F(config_file, first_start_reports_no_port_fault) {
    // A first start has no port yet (0): the file made from that state is read back without
    // testing its port, and so is the same file read again (the Dos shell of that first
    // session comes back through the start-up); a file that names a port still has it
    // tested.
    set_defaults();
    settings.zr16 = false;
    settings.prt_port = 0;
    CaptureStdout();
    read_cfg(cfg_name);
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(settings.prt_port, 0);
    CaptureStdout();
    read_cfg(cfg_name);
    EXPECT_EQ(GetCapturedStdout(), "") << "0000H read again";
    std::ofstream(cfg_name, std::ios::binary) << "PRT_PORT = 0278H\r\n"; // no port there
    CaptureStdout();
    read_cfg(cfg_name);
    EXPECT_EQ(GetCapturedStdout(),
              "Initialization error : SPECIFIED PRINTER PORT NOT RESPOMDING.\n");
}

// The names a file brings are the capture's; a label left on the screen from an earlier
// paint takes the click only over its new name's width until it is drawn again, and a
// file without a names section leaves the labels as they were.
TEST_F(config_file, names_read_narrow_the_labels_until_they_are_drawn) {
    struct row {
        const char* what;
        std::string file;
        int right_of_label_10; // from its left edge
    };
    std::string names = "; Trace names....\r\n\r\n";
    for (int k = 1; k <= 16; ++k) names += "N" + std::to_string(k) + "\r\n";
    const row rows[] = {{"names section", names, 8 * 3}, // "N10"
                        {"no names section", "zoom = 2\r\n", 72}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        for (int k = 1; k <= 16; ++k) {
            layout.signal_name[k].set_org(20, 50 + 10 * k);
            layout.signal_name[k].draw(captured.names[static_cast<std::size_t>(k - 1)]);
        }
        std::ofstream(cfg_name, std::ios::binary) << r.file;
        CaptureStdout();
        read_cfg(cfg_name);
        GetCapturedStdout();
        EXPECT_EQ(layout.signal_name[10].c - layout.signal_name[10].a, r.right_of_label_10);
    }
}

// A file that can neither be read nor made ends the program with the fatal line and exit
// code 1; one that is there but cannot be read is left as it is (it holds the user's
// settings), and the program ends the same way.
TEST_F(config_file, unreadable_and_uncreatable_file_ends_the_program) {
    struct row {
        const char* what;
        const char* path;
        int code;
    };
    const row rows[] = {
        {"neither there nor creatable", "no-such-dir/TARVIK.CFG", 1}, // no success either
        {"a directory in its place", "ADIR.CFG", 1},
        {"a file the user may not read", "TARVIK.CFG", 1},
    };
    fs::create_directory("ADIR.CFG");
    const std::string settings_file = "design_name = KEPT\r\nzoom = 5\r\n";
    write_bytes("TARVIK.CFG", settings_file);
    ::chmod("TARVIK.CFG", 0);
    // Root reads any file: that case runs under an unprivileged user, in a directory that
    // user may write (so that only the file's own mode stands in the way).
    const bool root = ::geteuid() == 0;
    if (root) ::chmod(dir_.c_str(), 0777);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const bool as_user = root && std::string(r.path) == "TARVIK.CFG";
        if (as_user) {
            ASSERT_EQ(::seteuid(65534), 0);
        }
        CaptureStdout();
        int code = -1;
        try {
            read_cfg(r.path);
        } catch (const program_halt& h) {
            code = h.code;
        }
        if (as_user) {
            ASSERT_EQ(::seteuid(0), 0);
        }
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(code, r.code);
        // The failed attempt to create the file adds no line of its own.
        EXPECT_EQ(out, "FATAL ERROR accessing config file. Aborting!\n");
    }
    EXPECT_TRUE(fs::is_directory("ADIR.CFG"));
    ::chmod("TARVIK.CFG", 0600);
    EXPECT_EQ(read_bytes("TARVIK.CFG"), settings_file) << "the user's settings were overwritten";
    EXPECT_EQ(dir_entries(dir_), (std::vector<std::string>{"ADIR.CFG", "TARVIK.CFG"}));
}

// Writes past `limit` bytes of any file fail with EFBIG while the guard lives.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t limit) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit r = old_;
        r.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~file_size_limit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
};

TEST_F(config_file, failed_write_keeps_the_previous_file_and_says_so) {
    set_sample_state();
    const std::string previous = "previous contents\r\n";
    write_bytes(cfg_name, previous);
    ::chmod(cfg_name, 0640);
    bool ok = true;
    CaptureStdout();
    {
        file_size_limit limit(300);
        ok = put_cfg(cfg_name);
    }
    const std::string out = GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(read_bytes(cfg_name), previous);
    EXPECT_EQ(dir_entries(dir_), std::vector<std::string>{"TARVIK.CFG"}) << "no temporary left";
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("TARVIK.CFG"), std::string::npos) << out;
    EXPECT_NE(out.find("Previous file kept."), std::string::npos) << out;

    // The next write that can complete replaces the file, keeping its permissions.
    EXPECT_TRUE(put_cfg(cfg_name));
    EXPECT_EQ(read_bytes(cfg_name), expected_sample_file());
    EXPECT_EQ(fs::status(cfg_name).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A read-only file is not replaced (as the read-only attribute refused it), and the line
// says why; the file keeps its contents and its mode.
TEST_F(config_file, write_protected_file_is_kept_and_the_line_says_so) {
    set_sample_state();
    write_bytes(cfg_name, "protected\r\n");
    ::chmod(cfg_name, 0444);
    CaptureStdout();
    EXPECT_FALSE(put_cfg(cfg_name));
    EXPECT_EQ(GetCapturedStdout(),
              "Error writing config file TARVIK.CFG (write-protected). Previous file kept.\n");
    EXPECT_EQ(read_bytes(cfg_name), "protected\r\n");
    EXPECT_EQ(fs::status(cfg_name).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(dir_entries(dir_), std::vector<std::string>{"TARVIK.CFG"});
}

TEST_F(config_file, write_to_a_full_device_is_reported) {
    CaptureStdout();
    EXPECT_FALSE(put_cfg("/dev/full"));
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.find("Previous file kept"), std::string::npos) << "there was no file";
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(config_file, write_through_a_link_replaces_the_file_it_names) {
    fs::create_directory("real");
    write_bytes("real/SET.CFG", "old\r\n");
    fs::create_symlink("real/SET.CFG", "SET.CFG");
    EXPECT_TRUE(put_cfg("SET.CFG"));
    EXPECT_TRUE(fs::is_symlink("SET.CFG"));
    EXPECT_EQ(read_bytes("real/SET.CFG"), cfg_text());
    EXPECT_EQ(dir_entries(dir_ / "real"), std::vector<std::string>{"SET.CFG"});
}

// The window stands while the file is written: with a FIFO in place of the file, the writer
// waits in its open until the test has seen the window and opens the other end.
TEST_F(config_file, saving_configuration_window_stands_while_writing_then_goes) {
    for (int i = 1; i <= num_colors; ++i) look.colors[i] = normal_palette[i];
    SetFillStyle(SolidFill, 3);
    Bar(0, 0, 639, 479);
    const auto before = screen_pixels();

    // (219, 239)-(459, 289) in the background colour, the frame 5 pixels in and the text at
    // (239, 259) in the frame's colour, over what was there.
    auto expected = before;
    const std::string text = "Saving Configuration...";
    for (int y = 239; y <= 289; ++y) {
        for (int x = 219; x <= 459; ++x) {
            const bool frame = ((x == 224 || x == 454) && y >= 244 && y <= 284) ||
                               ((y == 244 || y == 284) && x >= 224 && x <= 454);
            const int col = x - 239, row = y - 259;
            const bool ink =
                col >= 0 && row >= 0 && row < 8 && col < 8 * static_cast<int>(text.size()) &&
                (font8x8[static_cast<unsigned char>(text[col / 8])][row] & (0x80 >> (col % 8)));
            expected[static_cast<std::size_t>(y) * 640 + x] = static_cast<std::uint8_t>(
                frame || ink ? look.colors[fore_color] : look.colors[back_color]);
        }
    }

    ASSERT_EQ(::mkfifo("PIPE.CFG", 0600), 0);
    bool window_seen = false;
    std::string received;
    std::thread reader([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(window_seen = screen_pixels() == expected) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        std::FILE* f = std::fopen("PIPE.CFG", "rb");
        if (!f) return;
        for (int c; (c = std::getc(f)) != EOF;) received += static_cast<char>(c);
        std::fclose(f);
    });
    const bool ok = put_cfg("PIPE.CFG");
    reader.join();
    EXPECT_TRUE(window_seen);
    EXPECT_TRUE(ok);
    EXPECT_EQ(received, cfg_text());
    EXPECT_EQ(screen_pixels(), before);
}

} // namespace
} // namespace tarvik::testing
