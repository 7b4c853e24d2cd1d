// The dataset's sample file: its bytes, loading it back, short and missing files, and what
// a failed write leaves behind.
#include <csignal>
#include <cstdint>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "files/config.h"
#include "files/dataset.h"
#include "files/defaults.h"
#include "tests/files/files_fixture.h"
#include "tests/test_machine.h"
#include "toolkit/widgets.h"
#include "waveform/view.h"

namespace tarvik::testing {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Makes test word i for a seed. Since 977 is odd, two of the small seeds used here give a
// different word at every i, so a word left over from another fill cannot pass for a loaded one.
// The sum is unsigned and wraps; the cast keeps its low 16 bits. pattern(0, 1) is 977, or 0x03D1.
std::uint16_t pattern(int i, int seed) {
    return static_cast<std::uint16_t>((i * 40503u + static_cast<unsigned>(seed) * 977u) ^
                                      (static_cast<unsigned>(i) >> 3));
}

// Fills the whole buffer, spare words past index 16384 included, so a test can also tell whether a
// load touched those.
void fill_buffer_with(int seed) {
    for (int i = 0; i < buff_words; ++i)
        set_sample(static_cast<std::uint16_t>(i), pattern(i, seed));
}

// Builds the expected bytes of a sample file without calling the code under test: two bytes a
// word, low byte first. A count of 16385 gives 32770 bytes; 0 gives an empty string.
std::string words_file(int count, int seed) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        std::uint16_t w = pattern(i, seed);
        bytes += static_cast<char>(w & 0xFF);
        bytes += static_cast<char>(w >> 8);
    }
    return bytes;
}

using dataset_file = files_test;

TEST_F(dataset_file, save_writes_every_word_little_endian_and_load_restores_them) {
    fill_buffer_with(1);
    // The marker's two bytes differ, so a swapped byte order shows: word 16384 starts at byte 2 *
    // 16384 = 32768, where 0x5A must come before 0xA5.
    set_sample(16384, 0xA55A); // the last word stored
    set_sample(16385, 0x1234); // a spare word, not stored
    settings.design_name = "DEMO";
    CaptureStdout();
    save_data();
    EXPECT_EQ(GetCapturedStdout(), "");
    const std::string bytes = read_bytes("DEMO.DAT");
    // An ASSERT, because the indexing below reads up to byte 32769 and must not run on a shorter
    // string.
    ASSERT_EQ(bytes.size(), 2u * 16385u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), pattern(0, 1) & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), pattern(0, 1) >> 8);
    EXPECT_EQ(static_cast<unsigned char>(bytes[32768]), 0x5A);
    EXPECT_EQ(static_cast<unsigned char>(bytes[32769]), 0xA5);
    EXPECT_EQ(dir_entries(dir_), std::vector<std::string>{"DEMO.DAT"});

    // A different seed overwrites the whole buffer, both markers included, so the values checked
    // below must come from the file.
    fill_buffer_with(2);
    EXPECT_TRUE(load_design_data("DEMO"));
    // Stops before 16384, which held the marker and not the pattern when the file was saved.
    for (int i = 0; i < 16384; ++i) ASSERT_EQ(get_sample(i), pattern(i, 1)) << i;
    EXPECT_EQ(get_sample(16384), 0xA55A);
    EXPECT_EQ(get_sample(16385), pattern(16385, 2)) << "spare words are not loaded";
}

// A load succeeds when the file holds at least 16385 words, and ignores what follows them. A short
// file returns false, yet the words it does hold have already replaced those in the buffer.
TEST_F(dataset_file, short_long_and_missing_sample_files) {
    struct row {
        const char* what;
        int words;       // words in DEMO.DAT; -1: none, -2: a directory in its place
        // With 16384 words this makes 32769 bytes, one short of the full 32770. The lone byte is
        // half a word and must leave word 16384 as it was.
        bool extra_byte; // an odd byte after the words
        bool result;
        int loaded; // leading buffer words that come from the file
    };
    const row rows[] = {
        {"100 words", 100, false, false, 100},
        {"one word short", 16384, false, false, 16384},
        {"one byte short", 16384, true, false, 16384},
        {"empty file", 0, false, false, 0},
        {"exact", 16385, false, true, 16385},
        {"longer", 17000, false, true, 16385},
        {"missing", -1, false, false, 0},
        {"directory", -2, false, false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::error_code ec;
        // remove_all also clears the directory that a row may have put in the file's place, and
        // the error_code form does not throw.
        fs::remove_all("DEMO.DAT", ec);
        if (r.words >= 0)
            write_bytes("DEMO.DAT", words_file(r.words, 7) + (r.extra_byte ? "x" : ""));
        if (r.words == -2) fs::create_directory("DEMO.DAT");
        fill_buffer_with(3);
        // Paints the screen in one known colour, so that anything a message window fails to put
        // back shows in the comparison after the load.
        SetFillStyle(SolidFill, 9);
        Bar(0, 0, 639, 479);
        const auto screen = screen_pixels();
        EXPECT_EQ(load_design_data("DEMO"), r.result);
        // Seed 7 marks words from the file and seed 3 words that were there before. The loop runs
        // over the spare words too, so the "longer" row proves that words past 16384 are dropped.
        for (int i = 0; i < buff_words; ++i)
            ASSERT_EQ(get_sample(i), i < r.loaded ? pattern(i, 7) : pattern(i, 3)) << i;
        EXPECT_EQ(screen_pixels(), screen) << "the message window is closed again";
    }
}

TEST_F(dataset_file, saved_twice_then_loaded) {
    settings.design_name = "TWICE";
    fill_buffer_with(4);
    save_data();
    save_cfg();
    // The second save changes both samples and view, and writes the two files in the opposite
    // order. Each must replace its older file whole.
    fill_buffer_with(5);
    view.zoom = 4;
    view.x_inc = 8;
    save_cfg();
    save_data();
    EXPECT_EQ(read_bytes("TWICE.DAT"), words_file(16385, 5));
    EXPECT_EQ(dir_entries(dir_), (std::vector<std::string>{"TWICE.CFG", "TWICE.DAT"}));

    fill_buffer_with(6);
    // Resets the view first, so the zoom of 4 checked below has to come from TWICE.CFG.
    set_defaults();
    ASSERT_TRUE(load_design_data("TWICE"));
    load_design_cfg("TWICE");
    for (int i = 0; i < 16385; ++i) ASSERT_EQ(get_sample(i), pattern(i, 5)) << i;
    EXPECT_EQ(view.zoom, 4);
    EXPECT_EQ(settings.design_name, "") << "a design file does not name the design";
}

TEST_F(dataset_file, nothing_is_saved_without_a_design_name) {
    settings.design_name.clear();
    fill_buffer_with(1);
    CaptureStdout();
    save_data();
    save_cfg();
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(dir_entries(dir_).empty());
    EXPECT_FALSE(load_design_data(""));
}

// The old file must survive byte for byte when the new one cannot be written in full.
TEST_F(dataset_file, failed_write_keeps_the_previous_sample_file) {
    settings.design_name = "KEEP";
    const std::string previous = words_file(16385, 8);
    write_bytes("KEEP.DAT", previous);
    fill_buffer_with(9);
    CaptureStdout();
    {
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        // Going over the file size limit raises SIGXFSZ, which by default kills the process. With
        // the signal ignored, the write fails with EFBIG and the error path runs.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old;
        // Lowers the soft limit alone, since an unprivileged process could not raise the hard one
        // again. A sample file needs 32770 bytes, so 1000 stops it part way.
        r.rlim_cur = 1000;
        setrlimit(RLIMIT_FSIZE, &r);
        save_data();
        // The limit holds for the whole process, so it is lifted before the test goes on; the
        // signal handler goes back after it, while no write can hit the limit.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);
    }
    EXPECT_EQ(GetCapturedStdout(), "FATAL ERROR writing design data file. File is corrupt.\n");
    EXPECT_EQ(read_bytes("KEEP.DAT"), previous);
    EXPECT_EQ(dir_entries(dir_), std::vector<std::string>{"KEEP.DAT"}) << "no temporary left";
}

// The directory part is kept for both files, in saving and loading; the test creates it
// beforehand.
TEST_F(dataset_file, design_name_may_carry_a_directory) {
    fs::create_directory("sets");
    settings.design_name = "sets/RUN1";
    fill_buffer_with(10);
    save_cfg();
    save_data();
    EXPECT_EQ(dir_entries(dir_ / "sets"), (std::vector<std::string>{"RUN1.CFG", "RUN1.DAT"}));
    fill_buffer_with(11);
    EXPECT_TRUE(load_design_data("sets/RUN1"));
    EXPECT_EQ(get_sample(16384), pattern(16384, 10));
}

// The program saves a dataset's two files as one pair: a failure to write either leaves
// both old, and the line names both files and the cause.
TEST_F(dataset_file, pair_save_failure_keeps_both_old_files_and_says_why) {
    struct row {
        const char* what;
        // At 4096 bytes the settings fit but the 32770 bytes of samples do not, so the failure
        // comes with one new file already made: the case that could tear the pair. At 100 bytes
        // the settings file is already too large, and the cause names it.
        rlim_t size_limit; // RLIM_INFINITY: none
        bool protect_dat;  // KEEP.DAT mode 444
        const char* cause; // in the line
    };
    const row rows[] = {
        {"no room for the sample file", 4096, false, "KEEP.DAT: File too large"},
        {"no room for either", 100, false, "KEEP.CFG: File too large"},
        {"write-protected sample file", RLIM_INFINITY, true, "KEEP.DAT is write-protected"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::error_code ec;
        // Empties the directory between rows. Mode 444 on KEEP.DAT is no obstacle, as removing a
        // file needs write permission on its directory, not on the file.
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
        settings.design_name = "KEEP";
        // Both old files differ from what is about to be saved (seed 9, zoom 2), so either one
        // being replaced would show.
        const std::string old_dat = words_file(16385, 8), old_cfg = "zoom = 6\r\n";
        write_bytes("KEEP.DAT", old_dat);
        write_bytes("KEEP.CFG", old_cfg);
        if (r.protect_dat) ::chmod("KEEP.DAT", 0444);
        fill_buffer_with(9);
        view.zoom = 2;
        CaptureStdout();
        bool ok = true;
        {
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit lim = old;
            lim.rlim_cur = r.size_limit;
            setrlimit(RLIMIT_FSIZE, &lim);
            ok = save_dataset();
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, old_handler);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(GetCapturedStdout(), std::string("Error writing design files KEEP.CFG and "
                                                   "KEEP.DAT (") +
                                           r.cause + "). Previous files kept.\n");
        EXPECT_EQ(read_bytes("KEEP.DAT"), old_dat);
        EXPECT_EQ(read_bytes("KEEP.CFG"), old_cfg) << "the pair was torn";
        EXPECT_EQ(dir_entries(dir_), (std::vector<std::string>{"KEEP.CFG", "KEEP.DAT"}))
            << "no temporary left";
    }
}

// A save that was cut off is settled before a Load reads the pair, and at the start for
// every pair of the current directory: completed when both new files had been made,
// undone when not; a temporary of a single file whose writer is gone goes.
TEST_F(dataset_file, cut_off_saves_are_settled_at_load_and_at_start) {
    struct row {
        const char* what;
        bool dat_temp; // the sample file's temporary was named: the save was complete
        bool at_start; // settled by the start-up's scan, else by the Load
    };
    const row rows[] = {
        {"complete save, at Load", true, false},
        {"incomplete save, at Load", false, false},
        {"complete save, at start", true, true},
        {"incomplete save, at start", false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path(), ec);
        write_bytes("CUT.DAT", words_file(16385, 1));
        write_bytes("CUT.CFG", "zoom = 2\r\n");
        // The settings' temporary exists in every row; whether the samples' one stands beside it
        // decides the outcome. With both, seed 2 and zoom 5 must load; with this one alone, seed 1
        // and zoom 2.
        write_bytes("CUT.CFG.~pair", "zoom = 5\r\n");
        if (r.dat_temp) write_bytes("CUT.DAT.~pair", words_file(16385, 2));
        // What a single file's save killed before its rename leaves (no process has the id
        // of a process that has been reaped).
        const pid_t gone = ::fork();
        // _exit ends the child at once, without the exit handlers and stdio flushing it inherited
        // from the test program.
        if (gone == 0) ::_exit(0);
        ::waitpid(gone, nullptr, 0);
        write_bytes("TARVIK.CFG.~" + std::to_string(gone) + ".0", "x");
        if (r.at_start) finish_cut_off_saves();
        fill_buffer_with(3);
        ASSERT_TRUE(load_design_data("CUT"));
        load_design_cfg("CUT");
        const int seed = r.dat_temp ? 2 : 1;
        for (int i = 0; i < 16385; ++i) ASSERT_EQ(get_sample(i), pattern(i, seed)) << i;
        EXPECT_EQ(view.zoom, r.dat_temp ? 5 : 2)
            << "the samples of one save, the settings of another";
        std::vector<std::string> left{"CUT.CFG", "CUT.DAT"};
        // A Load settles the pair it was asked for and leaves this other temporary alone; the scan
        // at the start removes it. The pair's own temporaries must be gone either way.
        if (!r.at_start) left.push_back("TARVIK.CFG.~" + std::to_string(gone) + ".0");
        EXPECT_EQ(dir_entries(dir_), left);
    }
}

// The readers and writers work on a headless machine that never opened the screen.
TEST(dataset_tool_use, readers_and_writers_work_without_the_screen_open) {
    host::test_machine machine;
    // A writable array, because mkdtemp replaces the X characters in place.
    char templ[] = "/tmp/tarvik-files-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const fs::path dir = templ;
    // Remembers whether the buffer was allocated here, so that the end frees this one and not a
    // buffer that already existed.
    const bool own = captured.buffer == nullptr;
    if (own) captured.buffer = new buff{};
    set_defaults();
    // The design name carries the full path, as this test does not change the current directory.
    settings.design_name = (dir / "TOOL").string();
    view.zoom = 5;
    view.x_inc = 16;
    fill_buffer_with(12);
    save_cfg();
    save_data();
    set_defaults();
    fill_buffer_with(13);
    const std::string design = (dir / "TOOL").string();
    EXPECT_TRUE(load_design_data(design));
    load_design_cfg(design);
    EXPECT_EQ(view.zoom, 5);
    EXPECT_EQ(get_sample(16384), pattern(16384, 12));
    if (own) {
        delete captured.buffer;
        // Cleared after the delete so that later tests in the same process find no dangling
        // pointer.
        captured.buffer = nullptr;
    }
    fs::remove_all(dir);
}

} // namespace
} // namespace tarvik::testing
