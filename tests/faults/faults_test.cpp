// The whole program under faults: a read-only current directory, a full file system, a kill
// in the middle of a save, the closing signals, a real port that cannot be opened and a
// printer sink that fails. Each runs the tarvik executable headless from a script in a
// directory of its own and judges it by its exit status, its messages and the files left.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/safe_file.h"
#include "tests/faults/fault_process.h"

namespace {

using namespace tarvik::faults;
using namespace std::chrono_literals;

constexpr const char* fatal_config_line = "FATAL ERROR accessing config file. Aborting!\n";
constexpr std::size_t dat_bytes = 16385 * 2;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

int lines_containing(const std::string& text, const std::string& what) {
    int n = 0;
    for (const auto& l : lines_of(text))
        if (l.find(what) != std::string::npos) ++n;
    return n;
}

// A Run measures the fast sample period again, so two runs of one script may write
// different figures there; the rest of a configuration file is the same.
std::string without_sample_time(std::string text) {
    const std::string key = "fast_sample_time = ";
    if (auto at = text.find(key); at != std::string::npos) {
        at += key.size();
        const auto end = text.find('\r', at);
        if (end != std::string::npos) text.replace(at, end - at, "*");
    }
    return text;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A configuration file in the writer's layout, naming `design` (empty: none) and a zoom.
std::string config_text(const std::string& design, int zoom, const std::string& trigger_word,
                        const std::string& trigger_mask, const std::string& first_trace) {
    std::string t;
    auto line = [&](const std::string& s) { t += s + "\r\n"; };
    line("Tarvik v1.11 - 05/22/2000  (test settings)");
    line("design_name = " + (design.empty() ? std::string("UNKNOWN") : design));
    line("store_time = 1");
    line("scope_mode = 3");
    line("timebase = 1");
    line("trigger_word = " + trigger_word);
    line("trigger_mask = " + trigger_mask);
    line("x_cursor = 10");
    line("y_cursor = 40");
    line("trigger_point = 100");
    line("x_offset = 0");
    line("signals_per_screen = 16");
    line("zoom = " + std::to_string(zoom));
    line("width_mode = 3");
    line("prt_port = 0378H");
    line("fast_sample_time =  0.84");
    line("");
    line("; Trace names....");
    line("");
    line(first_trace);
    for (int i = 2; i <= 16; ++i) line("Trace " + std::to_string(i - 1));
    return t;
}

// A sample file whose words no capture of a static source produces.
std::string dat_pattern(std::uint32_t seed) {
    std::string bytes(dat_bytes, '\0');
    std::mt19937 gen(seed);
    for (auto& b : bytes) b = static_cast<char>(gen());
    return bytes;
}

// The directory a run works in, with its script and its printer file outside the working
// directory itself (which a test may make read-only or full).
struct run_dir {
    temp_dir root{"faults"};
    fs::path work = root.path() / "work";
    fs::path script = root.path() / "script.txt";
    fs::path printer = root.path() / "LPT1.PRN";
    run_dir() { fs::create_directory(work); }
    void set_script(const std::string& text) const { write_file(script, text); }
    launch how(std::vector<std::string> extra = {}) const {
        launch l;
        l.cwd = work;
        l.args = {"--headless", "--script=" + script.string(), "--time-scale=0.01",
                  "--printer=" + printer.string()};
        l.args.insert(l.args.end(), extra.begin(), extra.end());
        return l;
    }
};

// Lets a sibling user (for the tests that drop privileges) into the run's directories.
void open_to_everyone(const run_dir& d) {
    for (const auto& p : {d.root.path(), d.work})
        fs::permissions(p, fs::perms::all, fs::perm_options::replace);
    for (const auto& p : {d.script})
        if (fs::exists(p)) fs::permissions(p, fs::perms::all, fs::perm_options::replace);
}

std::string describe(const outcome& o) {
    std::ostringstream s;
    if (o.hung) s << "hung (killed by the test); ";
    if (o.exited)
        s << "exit " << o.exit_code;
    else
        s << "signal " << o.signal_number;
    s << "\n--- stdout ---\n" << o.out << "--- stderr ---\n" << o.err;
    return s.str();
}

// ---------------------------------------------------------------------------------------
// The current directory cannot be written at start-up and holds no TARVIK.CFG.

enum class read_only_kind { bind_mount, tmpfs, permissions };
struct read_only_case {
    const char* name;
    read_only_kind kind;
};
void PrintTo(const read_only_case& c, std::ostream* os) {
    *os << c.name;
}

class read_only_start : public ::testing::TestWithParam<read_only_case> {};

TEST_P(read_only_start, fatal_line_exit_0_nothing_written) {
    run_dir d;
    d.set_script("idle\nkey F2\nkey Esc\n");
    const bool root = ::geteuid() == 0;
    switch (GetParam().kind) {
    case read_only_kind::bind_mount:
        if (auto why = bind_read_only(d.work); !why.empty()) GTEST_SKIP() << why;
        break;
    case read_only_kind::tmpfs:
        if (auto why = mount_tmpfs(d.work, 1 << 20, /*read_only=*/true); !why.empty())
            GTEST_SKIP() << why;
        break;
    case read_only_kind::permissions:
        // Root writes through the permissions; the run drops to an unprivileged user.
        fs::permissions(d.work, fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        break;
    }
    launch how = d.how();
    if (GetParam().kind == read_only_kind::permissions && root) {
        fs::permissions(d.root.path(), fs::perms::all, fs::perm_options::replace);
        how.as_user = 65534;
    }
    process p(how);
    const outcome o = p.wait();
    unmount(d.work);
    EXPECT_TRUE(o.exited && o.exit_code == 0) << describe(o);
    EXPECT_EQ(o.out, fatal_config_line) << describe(o);
    EXPECT_TRUE(names_in(d.work).empty()) << "files were written into the read-only directory";
    EXPECT_FALSE(fs::exists(d.printer));
}

INSTANTIATE_TEST_SUITE_P(
    faults, read_only_start,
    ::testing::Values(read_only_case{"read_only_bind_mount", read_only_kind::bind_mount},
                      read_only_case{"read_only_tmpfs", read_only_kind::tmpfs},
                      read_only_case{"directory_permissions", read_only_kind::permissions}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Saving into a file system with no room: the files of the last good save stay whole.

enum class full_kind { tmpfs_full, no_file_size, small_file_size };
struct full_case {
    const char* name;
    full_kind kind;
    bool main_may_be_new; // TARVIK.CFG fits, only the sample file does not
};
void PrintTo(const full_case& c, std::ostream* os) {
    *os << c.name;
}

class full_file_system : public ::testing::TestWithParam<full_case> {};

TEST_P(full_file_system, a_line_on_stdout_and_the_old_files_stay_readable) {
    const full_case& c = GetParam();
    run_dir d;
    if (c.kind == full_kind::tmpfs_full) {
        if (auto why = mount_tmpfs(d.work, 256 * 1024); !why.empty()) GTEST_SKIP() << why;
    }
    const std::string old_main = config_text("OLDSET", 1, "0000H", "0000H", "Old first");
    const std::string old_cfg = config_text("OLDSET", 3, "0000H", "0000H", "Design first");
    const std::string old_dat = dat_pattern(7);
    write_file(d.work / "TARVIK.CFG", old_main);
    write_file(d.work / "OLDSET.CFG", old_cfg);
    write_file(d.work / "OLDSET.DAT", old_dat);
    if (c.kind == full_kind::tmpfs_full) fill_file_system(d.work);

    // A capture changes the buffer and F2 the zoom, so that the save has new contents to
    // write; Esc saves the main file and the dataset.
    d.set_script("idle\nkey R\nidle\nkey F2\nidle\nkey Esc\n");
    launch how = d.how({"--source=static:A5A5"});
    if (c.kind == full_kind::no_file_size) how.file_size_limit = 0;
    if (c.kind == full_kind::small_file_size) how.file_size_limit = 4096;
    {
        process p(how);
        const outcome o = p.wait();
        EXPECT_TRUE(o.exited && o.exit_code == 0) << describe(o);
        EXPECT_GE(lines_of(o.out).size(), 1u) << "no line on standard output for the failed save\n"
                                              << describe(o);
        EXPECT_GE(lines_containing(o.out, "OLDSET.DAT") + lines_containing(o.out, "design data"), 1)
            << "the failed save of the sample file is not reported\n"
            << describe(o);
        // The dataset's line names both of its files and says the old pair stands.
        for (const auto& l : lines_of(o.out))
            if (l.find("OLDSET.DAT") != std::string::npos) {
                EXPECT_NE(l.find("OLDSET.CFG"), std::string::npos) << l;
                EXPECT_NE(l.find("Previous files kept."), std::string::npos) << l;
            }
        if (!c.main_may_be_new) {
            EXPECT_GE(lines_containing(o.out, "TARVIK.CFG"), 1)
                << "the failed save of TARVIK.CFG is not reported\n"
                << describe(o);
        }
    }
    // The dataset is saved as a pair: a sample file that does not fit keeps its CFG file
    // old too, so that the next Load does not join old samples with new settings.
    EXPECT_EQ(read_file(d.work / "OLDSET.DAT"), old_dat) << "the sample file was damaged";
    EXPECT_EQ(read_file(d.work / "OLDSET.CFG"), old_cfg) << "the pair was torn";
    const std::string main_now = read_file(d.work / "TARVIK.CFG");
    if (c.main_may_be_new) {
        // The design's file set zoom 3 at start-up; F2 made it 4.
        EXPECT_NE(main_now.find("zoom = 4"), std::string::npos) << main_now;
    } else {
        EXPECT_EQ(main_now, old_main);
    }
    // No half-written leftovers beside them.
    std::set<std::string> expected{"TARVIK.CFG", "OLDSET.CFG", "OLDSET.DAT"};
    if (c.kind == full_kind::tmpfs_full) expected.insert("filler");
    EXPECT_EQ(names_in(d.work), expected);

    // Readable: with room again the program starts on them, loads the dataset (no
    // "Can't open Dataset..."), and saves the same samples back.
    if (c.kind == full_kind::tmpfs_full) fs::remove(d.work / "filler");
    d.set_script("idle\nkey Esc\n");
    process again(d.how());
    const outcome o2 = again.wait();
    EXPECT_TRUE(o2.exited && o2.exit_code == 0) << describe(o2);
    EXPECT_EQ(read_file(d.work / "OLDSET.DAT"), old_dat);
    if (c.kind == full_kind::tmpfs_full) unmount(d.work);
}

INSTANTIATE_TEST_SUITE_P(
    faults, full_file_system,
    ::testing::Values(full_case{"tmpfs_without_room", full_kind::tmpfs_full, false},
                      full_case{"file_size_limit_0", full_kind::no_file_size, false},
                      full_case{"file_size_limit_4096", full_kind::small_file_size, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// SIGKILL in the middle of saving a dataset, at many random moments.

TEST(killed_while_saving, every_file_is_the_old_or_the_new_one) {
    run_dir d;
    const std::string old_main = config_text("KILLSET", 1, "0000H", "0000H", "Old first");
    const std::string old_cfg = config_text("KILLSET", 1, "0000H", "0000H", "Design first");
    const std::string old_dat = dat_pattern(11);
    auto put_old = [&] {
        for (const auto& e : fs::directory_iterator(d.work)) fs::remove_all(e.path());
        write_file(d.work / "TARVIK.CFG", old_main);
        write_file(d.work / "KILLSET.CFG", old_cfg);
        write_file(d.work / "KILLSET.DAT", old_dat);
    };
    // One capture gives new samples; the marker picture tells the saves are about to start;
    // then the file menu's Save (I, S) again and again, and its Quit (I, Q), which ends the
    // program without writing anything more.
    const fs::path marker = d.root.path() / "saving.png";
    std::string script = "idle\nkey R\nidle\nshot " + marker.string() + "\n";
    for (int i = 0; i < 40; ++i) script += "key I S\n";
    script += "idle\nkey I Q\n";
    d.set_script(script);
    const launch how = d.how({"--source=static:5A5A"});

    // The new files: what a run to its end leaves; and how long its saves take.
    put_old();
    std::chrono::steady_clock::duration saving{};
    {
        process p(how);
        ASSERT_TRUE(wait_for_file(p, marker)) << describe(p.wait());
        const auto t0 = std::chrono::steady_clock::now();
        const outcome o = p.wait();
        saving = std::chrono::steady_clock::now() - t0;
        ASSERT_TRUE(o.exited && o.exit_code == 0) << describe(o);
    }
    const std::string new_main = read_file(d.work / "TARVIK.CFG");
    const std::string new_cfg = read_file(d.work / "KILLSET.CFG");
    const std::string new_dat = read_file(d.work / "KILLSET.DAT");
    ASSERT_NE(new_dat, old_dat) << "the capture did not change the samples";
    ASSERT_EQ(new_dat.size(), dat_bytes);
    ASSERT_NE(new_cfg, old_cfg);

    struct file_check {
        const char* name;
        const std::string* old_bytes;
        const std::string* new_bytes;
    };
    const file_check files[] = {{"TARVIK.CFG", &old_main, &new_main},
                                {"KILLSET.CFG", &old_cfg, &new_cfg},
                                {"KILLSET.DAT", &old_dat, &new_dat}};

    // Each round kills the program at a random moment among its saves. A round whose
    // program had already ended (a machine busier while the saves were timed) narrows the
    // span for the rounds after it.
    std::mt19937 gen(20261222);
    long long span_us = std::chrono::duration_cast<std::chrono::microseconds>(saving).count();
    int killed = 0;
    std::set<std::string> leftovers;
    for (int round = 0; round < 40; ++round) {
        put_old();
        fs::remove(marker);
        process p(how);
        ASSERT_TRUE(wait_for_file(p, marker)) << describe(p.wait());
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<long long>(0, span_us)(gen)));
        p.send(SIGKILL);
        if (p.wait().signal_number == SIGKILL)
            ++killed;
        else
            span_us = std::max(span_us * 2 / 3, 1000LL);
        for (const auto& f : files) {
            const fs::path path = d.work / f.name;
            ASSERT_TRUE(fs::exists(path)) << f.name << " is gone after the kill in round " << round;
            const std::string now = read_file(path);
            ASSERT_TRUE(now == *f.old_bytes ||
                        without_sample_time(now) == without_sample_time(*f.new_bytes))
                << f.name << " is neither the old nor the new file after the kill in round "
                << round << " (" << now.size() << " bytes)";
        }
        // Anything else in the directory may only be a complete new file that had not yet
        // taken its place (the kill fell between naming it and the rename).
        for (const auto& n : names_in(d.work)) {
            const auto f = std::find_if(std::begin(files), std::end(files), [&](const auto& f) {
                return n.rfind(std::string(f.name) + ".~", 0) == 0;
            });
            if (n == "TARVIK.CFG" || n == "KILLSET.CFG" || n == "KILLSET.DAT") continue;
            ASSERT_NE(f, std::end(files)) << "unexpected file " << n << " in round " << round;
            const std::string now = read_file(d.work / n);
            EXPECT_EQ(without_sample_time(now), without_sample_time(*f->new_bytes))
                << "a partial file " << n << " (" << now.size() << " bytes) in round " << round;
            leftovers.insert(n);
        }
        // What the next start does with them: a pair of one save (both old or both new),
        // and nothing else left.
        ASSERT_NE(tarvik::finish_pair((d.work / "KILLSET.CFG").string(),
                                      (d.work / "KILLSET.DAT").string()),
                  tarvik::pair_state::failed);
        tarvik::remove_stale_temporaries(d.work.string());
        const bool old_pair = read_file(d.work / "KILLSET.CFG") == old_cfg &&
                              read_file(d.work / "KILLSET.DAT") == old_dat;
        const bool new_pair = without_sample_time(read_file(d.work / "KILLSET.CFG")) ==
                                  without_sample_time(new_cfg) &&
                              read_file(d.work / "KILLSET.DAT") == new_dat;
        ASSERT_TRUE(old_pair || new_pair) << "a torn pair after the kill in round " << round;
        ASSERT_EQ(names_in(d.work),
                  (std::set<std::string>{"TARVIK.CFG", "KILLSET.CFG", "KILLSET.DAT"}))
            << "left behind after the kill in round " << round;
    }
    // Most kills fell while the program was saving, not after it had ended.
    EXPECT_GE(killed, 20);
    if (!leftovers.empty()) {
        std::string list;
        for (const auto& n : leftovers) list += " " + n;
        RecordProperty("complete_files_left_beside", list);
    }
}

// ---------------------------------------------------------------------------------------
// SIGTERM ends the program as closing the window does (settings saved, as Esc in the
// command loop), SIGINT as Ctrl-C does (nothing saved), in every state the program can be
// in: the command loop, a capture before and after its trigger, a dialog, the Dos shell's
// wait, a printer sink that takes nothing.

enum class program_state {
    command_loop,
    capture_waits,
    capture_fills,
    dialog,
    dos_shell,
    printer_fifo,
    printer_command
};
struct signal_case {
    const char* name;
    int signal_number;
    program_state state;
};
void PrintTo(const signal_case& c, std::ostream* os) {
    *os << c.name;
}

class closing_signal : public ::testing::TestWithParam<signal_case> {};

TEST_P(closing_signal, sigterm_saves_the_settings_sigint_saves_nothing_exit_0) {
    const signal_case& c = GetParam();
    run_dir d;
    // Trigger word 1234H under a full mask, while the source holds 0000H: a Run waits for
    // ever. The zoom goes to 2 first, so the saved file tells a save after the change.
    // A design is named (its files are saved at the end), except for the Dos entry, which
    // would save it before the shell starts.
    const std::string design = c.state == program_state::dos_shell ? "" : "RUN";
    std::string cfg = config_text(design, 1, "1234H", "FFFFH", "Kept name");
    if (c.state == program_state::capture_fills) {
        // No trigger condition at 1 ms a sample: the fill takes over 16 seconds.
        cfg = config_text(design, 1, "0000H", "0000H", "Kept name");
        cfg.replace(cfg.find("timebase = 1"), 12, "timebase = 6");
    }
    write_file(d.work / "TARVIK.CFG", cfg);
    write_file(d.work / "RUN.CFG", cfg);
    write_file(d.work / "RUN.DAT", dat_pattern(7));
    const fs::path ready = d.root.path() / "ready.png";
    const fs::path marker = d.root.path() / "started";
    std::vector<std::string> extra = {"--source=static:0000"};
    std::string script = "idle\nkey F2\nidle\n";
    switch (c.state) {
    case program_state::command_loop: script += "shot " + ready.string() + "\n"; break;
    case program_state::capture_waits:
    case program_state::capture_fills: script += "shot " + ready.string() + "\nkey R\n"; break;
    case program_state::dialog: script += "key T\nidle\nshot " + ready.string() + "\n"; break;
    case program_state::dos_shell:
        extra.push_back("--shell=touch " + marker.string() + "; exec sleep 1000");
        script += "key I\nidle\nkey D\n";
        break;
    case program_state::printer_fifo:
        if (::mkfifo((d.root.path() / "fifo").c_str(), 0600) != 0) FAIL() << "mkfifo";
        extra.push_back("--printer=" + (d.root.path() / "fifo").string());
        script += "shot " + ready.string() + "\nkey F1\n";
        break;
    case program_state::printer_command:
        extra.push_back("--printer=|touch " + marker.string() + "; exec sleep 1000");
        script += "key F1\n";
        break;
    }
    script += "wait 600000\n";
    d.set_script(script);
    process p(d.how(extra)); // a --printer in `extra` comes last, and counts
    const bool marked =
        c.state == program_state::dos_shell || c.state == program_state::printer_command;
    ASSERT_TRUE(wait_for_file(p, marked ? marker : ready)) << describe(p.wait());
    // The capture is under way; the printer's first bytes wait for their sink.
    if (c.state == program_state::capture_waits || c.state == program_state::capture_fills ||
        c.state == program_state::printer_fifo)
        std::this_thread::sleep_for(300ms);
    p.send(c.signal_number);
    const outcome o = p.wait(30s);
    EXPECT_FALSE(o.hung) << describe(o);
    EXPECT_TRUE(o.exited && o.exit_code == 0) << describe(o);
    const std::string saved = read_file(d.work / "TARVIK.CFG");
    EXPECT_NE(saved.find("Kept name"), std::string::npos) << saved;
    EXPECT_NE(saved.find("trigger_mask"), std::string::npos) << saved;
    if (c.signal_number == SIGINT) {
        EXPECT_EQ(lines_containing(o.out, "Program terminated by user"), 1) << describe(o);
        EXPECT_EQ(saved, cfg) << "SIGINT saves nothing, as Ctrl-C";
        EXPECT_EQ(read_file(d.work / "RUN.DAT"), dat_pattern(7));
        return;
    }
    EXPECT_NE(saved, cfg) << "SIGTERM saves the settings";
    // The Dos entry reads the settings file again when the shell returns (it was written
    // at start-up, before the zoom changed).
    const char* zoom = c.state == program_state::dos_shell ? "zoom = 1" : "zoom = 2";
    EXPECT_NE(saved.find(zoom), std::string::npos) << saved;
    EXPECT_EQ(lines_containing(o.out, "Program terminated by user"), 0) << describe(o);
    if (c.state == program_state::capture_fills) {
        // The capture ended long before its 16 384 samples: the rest of the cleared buffer
        // is saved as zeros.
        const std::string dat = read_file(d.work / "RUN.DAT");
        ASSERT_EQ(dat.size(), dat_bytes);
        EXPECT_EQ(dat.substr(2 * 16000, 2 * 384), std::string(2 * 384, '\0'));
    }
}

INSTANTIATE_TEST_SUITE_P(
    faults, closing_signal,
    ::testing::Values(
        signal_case{"sigint_in_the_command_loop", SIGINT, program_state::command_loop},
        signal_case{"sigterm_in_the_command_loop", SIGTERM, program_state::command_loop},
        signal_case{"sigint_while_a_capture_waits", SIGINT, program_state::capture_waits},
        signal_case{"sigterm_while_a_capture_waits", SIGTERM, program_state::capture_waits},
        signal_case{"sigint_while_a_capture_fills", SIGINT, program_state::capture_fills},
        signal_case{"sigterm_while_a_capture_fills", SIGTERM, program_state::capture_fills},
        signal_case{"sigint_in_a_dialog", SIGINT, program_state::dialog},
        signal_case{"sigterm_in_a_dialog", SIGTERM, program_state::dialog},
        signal_case{"sigint_in_the_dos_shell", SIGINT, program_state::dos_shell},
        signal_case{"sigterm_in_the_dos_shell", SIGTERM, program_state::dos_shell},
        signal_case{"sigint_while_a_fifo_printer_waits", SIGINT, program_state::printer_fifo},
        signal_case{"sigterm_while_a_fifo_printer_waits", SIGTERM, program_state::printer_fifo},
        signal_case{"sigint_while_a_printer_command_waits", SIGINT, program_state::printer_command},
        signal_case{"sigterm_while_a_printer_command_waits", SIGTERM,
                    program_state::printer_command}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// A save that a kill cut off is finished by the next start, before the dataset is loaded.

TEST(cut_off_save, the_next_start_completes_or_undoes_it) {
    struct row {
        const char* what;
        bool complete; // both temporaries were named: the save had come to its renames
    };
    for (const row r : {row{"complete", true}, row{"incomplete", false}}) {
        SCOPED_TRACE(r.what);
        run_dir d;
        const std::string old_cfg = config_text("CUT", 1, "0000H", "0000H", "Old first");
        const std::string new_cfg = config_text("CUT", 5, "0000H", "0000H", "New first");
        const std::string old_dat = dat_pattern(3), new_dat = dat_pattern(4);
        write_file(d.work / "TARVIK.CFG", config_text("CUT", 1, "0000H", "0000H", "Main"));
        write_file(d.work / "CUT.CFG", old_cfg);
        write_file(d.work / "CUT.DAT", old_dat);
        write_file(d.work / "CUT.CFG.~pair", new_cfg);
        if (r.complete) write_file(d.work / "CUT.DAT.~pair", new_dat);
        // The program starts and quits without writing anything.
        d.set_script("idle\nkey I Q\n");
        process p(d.how());
        const outcome o = p.wait();
        EXPECT_TRUE(o.exited && o.exit_code == 0) << describe(o);
        EXPECT_EQ(o.out, "") << describe(o);
        EXPECT_EQ(read_file(d.work / "CUT.CFG"), r.complete ? new_cfg : old_cfg);
        EXPECT_EQ(read_file(d.work / "CUT.DAT"), r.complete ? new_dat : old_dat);
        EXPECT_EQ(names_in(d.work), (std::set<std::string>{"TARVIK.CFG", "CUT.CFG", "CUT.DAT"}));
    }
}

// ---------------------------------------------------------------------------------------
// A directory that cannot be taken: the reason, not another program's lock.

TEST(directory_lock, a_directory_that_cannot_be_opened_says_why) {
    run_dir d;
    d.set_script("idle\nkey Esc\n");
    launch how = d.how();
    // Writable and searchable but not readable: it cannot be opened to be locked.
    if (::geteuid() == 0) {
        open_to_everyone(d);
        how.as_user = 65534;
    }
    fs::permissions(d.work, fs::perms::owner_write | fs::perms::owner_exec |
                                fs::perms::group_write | fs::perms::group_exec |
                                fs::perms::others_write | fs::perms::others_exec);
    process p(how);
    const outcome o = p.wait();
    fs::permissions(d.work, fs::perms::all);
    EXPECT_TRUE(o.exited && o.exit_code == 1) << describe(o);
    EXPECT_EQ(o.err.find("in use by another tarvik"), std::string::npos) << describe(o);
    EXPECT_NE(o.err.find("Permission denied"), std::string::npos) << describe(o);
    EXPECT_EQ(lines_of(o.err).size(), 1u) << describe(o);
    EXPECT_TRUE(names_in(d.work).empty());
}

// ---------------------------------------------------------------------------------------
// A real parallel port (ppdev) that cannot be opened or claimed.

enum class device_kind { missing, directory, plain_file, not_permitted };
struct device_case {
    const char* name;
    device_kind kind;
    const char* reason; // strerror text in the line
};
void PrintTo(const device_case& c, std::ostream* os) {
    *os << c.name;
}

class ppdev_failure : public ::testing::TestWithParam<device_case> {};

TEST_P(ppdev_failure, one_line_port_absent_program_goes_on) {
    const device_case& c = GetParam();
    run_dir d;
    fs::path device;
    launch how;
    switch (c.kind) {
    case device_kind::missing: device = "/dev/nonexistent"; break;
    case device_kind::directory:
        device = d.root.path() / "parport-dir";
        fs::create_directory(device);
        break;
    case device_kind::plain_file:
        device = d.root.path() / "parport-file";
        write_file(device, "");
        break;
    case device_kind::not_permitted:
        device = d.root.path() / "parport-locked";
        write_file(device, "");
        fs::permissions(device, fs::perms::owner_read | fs::perms::owner_write);
        break;
    }
    // A configuration that names the port, so that the start-up tests it.
    write_file(d.work / "TARVIK.CFG", "prt_port = 0378H\r\n");
    d.set_script("idle\nkey F2\nidle\nkey Esc\n");
    how = d.how({"--lpt=378:" + device.string()});
    if (c.kind == device_kind::not_permitted) {
        if (::geteuid() == 0) {
            open_to_everyone(d);
            // The user's own settings file: one of another owner would not be replaced.
            if (::chown((d.work / "TARVIK.CFG").c_str(), 65534, 65534) != 0)
                GTEST_SKIP() << "chown: " << std::strerror(errno);
            how.as_user = 65534; // root opens any file; an unprivileged user may not
        } else {
            fs::permissions(device, fs::perms::none);
        }
    }
    process p(how);
    const outcome o = p.wait();
    EXPECT_TRUE(o.exited && o.exit_code == 0) << describe(o);
    EXPECT_EQ(lines_containing(o.out, device.string()), 1) << describe(o);
    for (const auto& l : lines_of(o.out)) {
        if (l.find(device.string()) != std::string::npos) {
            EXPECT_NE(l.find(c.reason), std::string::npos) << l;
        }
    }
    // The port reads as absent: the start-up port test of the configured 0378H fails.
    EXPECT_EQ(
        lines_containing(o.out, "Initialization error : SPECIFIED PRINTER PORT NOT RESPOMDING."), 1)
        << describe(o);
    // And the program went on to its end: the change made after start-up was saved.
    EXPECT_NE(read_file(d.work / "TARVIK.CFG").find("zoom = 2"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    faults, ppdev_failure,
    ::testing::Values(
        device_case{"missing_device", device_kind::missing, "No such file or directory"},
        device_case{"a_directory", device_kind::directory, "Is a directory"},
        device_case{"not_a_parallel_port", device_kind::plain_file,
                    "Inappropriate ioctl for device"},
        device_case{"not_permitted", device_kind::not_permitted, "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// A printer sink that fails.

struct printer_case {
    const char* name;
    const char* sink;
};
void PrintTo(const printer_case& c, std::ostream* os) {
    *os << c.name;
}

class printer_failure : public ::testing::TestWithParam<printer_case> {};

TEST_P(printer_failure, one_line_naming_it_and_nothing_else_lost) {
    const printer_case& c = GetParam();
    run_dir d;
    write_file(d.work / "TARVIK.CFG", config_text("", 1, "0000H", "0000H", "Kept name"));
    // F1 prints the screen; F2 afterwards shows the program still takes commands.
    d.set_script("idle\nkey F1\nidle\nkey F2\nidle\nkey Esc\n");
    launch how = d.how();
    how.args.erase(
        std::remove_if(how.args.begin(), how.args.end(),
                       [](const std::string& a) { return a.rfind("--printer=", 0) == 0; }),
        how.args.end());
    std::string sink = c.sink;
    if (sink.find("@DIR@") != std::string::npos)
        sink.replace(sink.find("@DIR@"), 5, d.root.path().string());
    if (sink == "@FIFO@") {
        sink = (d.root.path() / "fifo").string();
        ASSERT_EQ(::mkfifo(sink.c_str(), 0600), 0);
    }
    how.args.push_back("--printer=" + sink);
    process p(how);
    const outcome o = p.wait();
    EXPECT_TRUE(o.exited && o.exit_code == 0) << describe(o);
    const std::string named = sink.front() == '|' ? sink.substr(1) : sink;
    EXPECT_EQ(lines_containing(o.out, named), 1) << describe(o);
    const std::string saved = read_file(d.work / "TARVIK.CFG");
    EXPECT_NE(saved.find("zoom = 2"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Kept name"), std::string::npos) << saved;
    EXPECT_EQ(names_in(d.work), std::set<std::string>{"TARVIK.CFG"});
}

INSTANTIATE_TEST_SUITE_P(
    faults, printer_failure,
    ::testing::Values(printer_case{"device_full", "/dev/full"},
                      printer_case{"command_exits_at_once", "|true"},
                      printer_case{"command_fails", "|exit 3"},
                      printer_case{"command_not_found", "|@DIR@/no-such-printer-command"},
                      printer_case{"file_in_a_missing_directory", "@DIR@/missing/LPT1.PRN"},
                      // Sinks that take no bytes for a few seconds: given up, said once.
                      printer_case{"fifo_nobody_reads", "@FIFO@"},
                      printer_case{"command_that_never_reads_or_ends", "|sleep 1000"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
