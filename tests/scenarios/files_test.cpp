// The settings and dataset files through the whole program: what start-up reads, what the
// shutdown writes, and the file menu's Load, Quit, Exit and Dos entries run from scripts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime/graph.h"
#include "scenario.h"

namespace tarvik::test {
namespace {

namespace fs = std::filesystem;

// The value of "key = value" in a saved configuration, or "" when the key is missing.
std::string cfg_value(const std::string& cfg, const std::string& key) {
    const std::string prefix = key + " = ";
    for (std::size_t pos = 0; (pos = cfg.find(prefix, pos)) != std::string::npos;
         pos += prefix.size()) {
        if (pos == 0 || cfg[pos - 1] == '\n') {
            const auto start = pos + prefix.size();
            return cfg.substr(start, cfg.find('\r', start) - start);
        }
    }
    return "";
}

// A sample file of 16 385 words that differ from one another and from what a capture of
// the default source would leave.
std::string sample_file(std::uint16_t seed) {
    std::string bytes;
    for (int i = 0; i < 16385; ++i) {
        const auto w = static_cast<std::uint16_t>(i * 7 + seed);
        bytes += static_cast<char>(w & 0xFF);
        bytes += static_cast<char>(w >> 8);
    }
    return bytes;
}

std::vector<std::string> files_of(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FilesAtStartup, NamedDesignIsLoadedAndWrittenBackAtEsc) {
    scenario s;
    s.write_file("TARVIK.CFG", "design_name = DEMO\r\nzoom = 2\r\ntimebase = 5\r\n");
    s.write_file("DEMO.DAT", sample_file(3));
    s.write_file("DEMO.CFG", "design_name = OTHER\r\nzoom = 4\r\n\r\n; Trace names....\r\n\r\n"
                             "Clock\r\ndata 1\r\n");
    const auto r = s.run("idle\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string main_cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(cfg_value(main_cfg, "design_name"), "DEMO") << "the design file names nothing";
    EXPECT_EQ(cfg_value(main_cfg, "zoom"), "4") << "the design's settings on top";
    EXPECT_EQ(cfg_value(main_cfg, "timebase"), "5") << "the main file's where it says none";
    EXPECT_NE(main_cfg.find("\r\n\r\nClock\r\ndata 1\r\n"), std::string::npos) << main_cfg;
    // Both configuration files come from the same state; the samples go back unchanged.
    EXPECT_EQ(s.read_file("DEMO.CFG"), main_cfg);
    EXPECT_EQ(s.read_file("DEMO.DAT"), sample_file(3));
    EXPECT_EQ(files_of(s.dir()), (std::vector<std::string>{"DEMO.CFG", "DEMO.DAT", "TARVIK.CFG"}));
}

TEST(FilesAtStartup, PrinterPortOfTheMainFileGivesWayToTheFirstPort) {
    struct port_case {
        const char* what;
        const char* main_file;
        const char* design_file; // nullptr: no design
        const char* port_after;
    };
    const port_case cases[] = {
        {"main file only", "prt_port = 0278H\r\n", nullptr, "0378H"},
        {"design file names another", "design_name = SET\r\nprt_port = 0278H\r\n",
         "prt_port = 0278H\r\n", "0278H"},
        {"design file written with a card", "design_name = SET\r\n", "zr16_port = 0300H\r\n",
         "0378H"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scenario s;
        s.write_file("TARVIK.CFG", c.main_file);
        if (c.design_file) {
            s.write_file("SET.DAT", sample_file(1));
            s.write_file("SET.CFG", c.design_file);
        }
        const auto r = s.run("idle\nkey Esc\n", {"--lpt=278:sim"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "") << "both ports answer";
        EXPECT_EQ(cfg_value(s.read_file("TARVIK.CFG"), "prt_port"), c.port_after);
    }
}

// The sample file is missing: the message stands for its three seconds over the screen
// being built, the name is kept, the design's own settings are not applied, and at Esc the
// design's files are left as they are: what is in memory is not that design.
TEST(FilesAtStartup, DesignWithoutSampleFileShowsTheMessageAndKeepsItsName) {
    scenario s;
    s.write_file("TARVIK.CFG", "design_name = GONE\r\nzoom = 3\r\n");
    s.write_file("GONE.CFG", "zoom = 6\r\ntimebase = 5\r\n");
    // Real time: the shot falls inside the three seconds the message stands.
    const auto r =
        s.run("wait 1200\nshot msg.png\nidle 30\nshot after.png\nkey Esc\n", {"--time-scale=1"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The window (219, 239)-(419, 289) in the background colour, framed 5 pixels in, and the
    // text at (239, 259) in the frame's colour.
    const screenshot msg = s.shot("msg.png");
    const std::string text = "Can't open Dataset...";
    int wrong = 0;
    for (int y = 245; y <= 283; ++y) {
        for (int x = 225; x <= 413; ++x) {
            int expect = 7;
            const int col = x - 239, row = y - 259;
            if (col >= 0 && row >= 0 && row < 8 && col < 8 * static_cast<int>(text.size())) {
                const auto glyph = font8x8[static_cast<unsigned char>(text[col / 8])];
                if (glyph[row] & (0x80 >> (col % 8))) expect = 0;
            }
            wrong += msg.at(x, y) != expect;
        }
    }
    EXPECT_EQ(wrong, 0);
    for (int y = 244; y <= 284; ++y) ASSERT_EQ(msg.at(224, y), 0) << y;
    const screenshot after = s.shot("after.png");
    EXPECT_NE(after.at(230, 250), msg.at(230, 250)) << "the working screen is painted over it";

    const std::string main_cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(cfg_value(main_cfg, "design_name"), "GONE");
    EXPECT_EQ(cfg_value(main_cfg, "zoom"), "3");
    EXPECT_EQ(cfg_value(main_cfg, "timebase"), "2");
    EXPECT_EQ(s.read_file("GONE.CFG"), "zoom = 6\r\ntimebase = 5\r\n");
    EXPECT_FALSE(s.exists("GONE.DAT"));
}

// A design that could not be loaded is written again once the user has put something of
// his own in its place: a capture, or a save; Exit, the Dos entry and Esc alone write it not.
TEST(FilesAtStartup, DesignWithoutSampleFileIsWrittenOnlyAfterACaptureOrASave) {
    struct exit_case {
        const char* what;
        const char* script;
        bool written;
    };
    const exit_case cases[] = {
        {"Esc", "idle\nkey Esc\n", false},
        {"Exit", "idle\nkey i\nkey x\n", false},
        {"Dos, then Esc", "idle\nkey i\nkey d\nidle 30\nkey Esc\n", false},
        {"a Run, then Esc", "idle\nkey r\nidle\nkey Esc\n", true},
        {"a Scope, then Exit", "idle\nkey s\nwait 300\nkey Space\nidle\nkey i\nkey x\n", true},
        {"Save, then Esc", "idle\nkey i\nkey s\nidle\nkey Esc\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scenario s;
        s.write_file("TARVIK.CFG", "design_name = GONE\r\n");
        s.write_file("GONE.CFG", "zoom = 6\r\n");
        const auto r = s.run(c.script, {"--shell=true"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(s.exists("GONE.DAT"), c.written);
        if (c.written)
            EXPECT_EQ(s.read_file("GONE.CFG"), s.read_file("TARVIK.CFG"));
        else
            EXPECT_EQ(s.read_file("GONE.CFG"), "zoom = 6\r\n");
    }
}

TEST(FilesAtStartup, ConfigurationThatCanNeitherBeReadNorCreatedEndsTheProgram) {
    scenario s;
    fs::create_directory(s.dir() / "TARVIK.CFG");
    const auto r = s.run("idle\nkey Esc\n");
    // Something is there that cannot be read: it is left alone, and the status says the
    // program did not run.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "FATAL ERROR accessing config file. Aborting!\n");
    EXPECT_EQ(files_of(s.dir()), std::vector<std::string>{"TARVIK.CFG"});
    EXPECT_TRUE(fs::is_directory(s.dir() / "TARVIK.CFG"));
}

TEST(FileMenuProgram, LoadNamedInLowerCaseOpensTheUpperCaseFiles) {
    scenario s;
    s.write_file("DEMO.DAT", sample_file(9));
    s.write_file("DEMO.CFG", "zoom = 5\r\nx_offset = 1000\r\n");
    const auto r = s.run("idle\nkey i\nkey l\ntype demo.dat\nkey Enter\nidle\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string main_cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(cfg_value(main_cfg, "design_name"), "DEMO");
    EXPECT_EQ(cfg_value(main_cfg, "zoom"), "5");
    EXPECT_EQ(cfg_value(main_cfg, "x_offset"), "1000");
    EXPECT_EQ(s.read_file("DEMO.DAT"), sample_file(9));
}

// New from another zoom leaves the screen as a fresh start draws it: one pixel a sample,
// the pan bar's thumb and the pan step of 1X.
TEST(FileMenuProgram, NewFromAnotherZoomDrawsAsAFreshStart) {
    scenario fresh;
    auto r = fresh.run("idle\nshot fresh.png\nkey Right\nidle\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    scenario s;
    r = s.run("idle\nkey z\nkey 4\nidle\nkey i\nkey n\nidle\nshot new.png\nkey Right\nidle\n"
              "key Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const screenshot a = fresh.shot("fresh.png"), b = s.shot("new.png");
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    int differ = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) differ += a.pixels[i] != b.pixels[i];
    EXPECT_EQ(differ, 0) << "the Y cursor on sample 4 stands at x 114, the pan bar as at 1X";
    const std::string cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(cfg_value(cfg, "zoom"), "1");
    EXPECT_EQ(cfg_value(cfg, "x_offset"), cfg_value(fresh.read_file("TARVIK.CFG"), "x_offset"));
}

TEST(FileMenuProgram, QuitEndsTheProgramAndWritesNothing) {
    scenario s;
    const std::string main_file = "design_name = Q\r\nzoom = 3\r\n";
    s.write_file("TARVIK.CFG", main_file);
    s.write_file("Q.DAT", sample_file(2));
    s.write_file("Q.CFG", "zoom = 2\r\n");
    // F2 changes a setting first; the lines after Quit never run.
    const auto r = s.run("idle\nkey F2\nkey i\nkey q\nidle\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.read_file("TARVIK.CFG"), main_file);
    EXPECT_EQ(s.read_file("Q.CFG"), "zoom = 2\r\n");
    EXPECT_EQ(s.read_file("Q.DAT"), sample_file(2));
    EXPECT_EQ(files_of(s.dir()), (std::vector<std::string>{"Q.CFG", "Q.DAT", "TARVIK.CFG"}));
}

TEST(FileMenuProgram, ExitSavesTheDesignAndTheMainFile) {
    scenario s;
    s.write_file("TARVIK.CFG", "design_name = EX\r\n");
    s.write_file("EX.DAT", sample_file(4));
    s.write_file("EX.CFG", "zoom = 2\r\n");
    const auto r = s.run("idle\nkey F2\nkey i\nkey x\nidle\nkey F2\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string main_cfg = s.read_file("TARVIK.CFG");
    EXPECT_EQ(cfg_value(main_cfg, "design_name"), "EX");
    EXPECT_EQ(cfg_value(main_cfg, "zoom"), "3") << "one F2 before Exit, none after";
    EXPECT_EQ(s.read_file("EX.CFG"), main_cfg);
    EXPECT_EQ(s.read_file("EX.DAT"), sample_file(4));
}

// The menu by mouse: the "f^Ile" button at (127, 27) opens it; its entries sit 50 pixels
// right of the window's left edge (137), 20 pixels apart from y = 80. The right button
// closes it with nothing run; a click on "e^Xit" (the eighth) saves and ends the program.
TEST(FileMenuProgram, MouseOpensTheMenuTheRightButtonClosesItAndExitEnds) {
    scenario s;
    s.write_file("TARVIK.CFG", "zoom = 3\r\n");
    const auto r = s.run("idle\nclick 127 27\nidle\ndown right\nup right\nidle\n"
                         "key F2\nidle\nclick 127 27\nidle\nclick 187 220\nidle\n"
                         "key F2\nkey Esc\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // F2 between the two menus zoomed in (the menu takes no F2); the F2 after Exit never ran.
    EXPECT_EQ(cfg_value(s.read_file("TARVIK.CFG"), "zoom"), "4");
}

// Dos runs the shell given with --shell in the program's directory, then rebuilds the
// analyser from the files on disk: a setting changed since the last save is lost unless a
// design is named, in which case Dos saved it first.
TEST(FileMenuProgram, DosShellComesBackWithTheSettingsOnDisk) {
    struct dos_case {
        const char* what;
        const char* shell;
        bool design;
        const char* zoom_after;
    };
    const dos_case cases[] = {
        {"shell runs", "echo ran > RAN.TXT", false, "3"},
        {"shell fails", "exit 7", false, "3"},
        {"design named", "true", true, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scenario s;
        s.write_file("TARVIK.CFG", c.design ? "design_name = D\r\nzoom = 3\r\n" : "zoom = 3\r\n");
        if (c.design) {
            s.write_file("D.DAT", sample_file(5));
            s.write_file("D.CFG", "zoom = 3\r\n");
        }
        const auto r = s.run("idle\nkey F2\nkey i\nkey d\nidle\nkey Esc\n",
                             {std::string("--shell=") + c.shell});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Type EXIT to return to TARVIK.\n\n"), std::string::npos) << r.out;
        const std::string main_cfg = s.read_file("TARVIK.CFG");
        EXPECT_EQ(cfg_value(main_cfg, "zoom"), c.zoom_after);
        if (std::string(c.shell).find("RAN.TXT") != std::string::npos) {
            EXPECT_EQ(s.read_file("RAN.TXT"), "ran\n");
        }
        if (c.design) {
            EXPECT_EQ(cfg_value(main_cfg, "design_name"), "D");
            EXPECT_EQ(s.read_file("D.DAT"), sample_file(5));
        }
    }
}

// Pixels that differ between two shots inside the rectangle (x0, y0) .. (x1, y1).
int pixels_differing(const screenshot& a, const screenshot& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) n += a.at(x, y) != b.at(x, y);
    return n;
}

// Back from Dos the screen is a fresh paint of the state read from disk, the menu's place
// too. After a 16-trace Run with no design named, the settings on disk show four traces;
// the menu stood over traces 4 .. 10 of the Run's picture. A Load of a name that does not
// exist changes nothing and paints the screen anew: the two diagrams are the same. (The
// level boxes beside them are not compared: a paint draws as many boxes as the count of
// traces it starts with, sixteen after the start-up Dos runs again, four after that.)
TEST(FileMenuProgram, DosLeavesTheDiagramAsAFreshPaintOfTheSameState) {
    scenario s;
    const auto r = s.run("idle\nkey r\nidle\nshot run.png\nkey i\nidle\nkey d\nidle\n"
                         "shot dos.png\nkey i\nidle\nkey l\nidle\ntype NONE\nkey Enter\n"
                         "idle\nshot repaint.png\nkey Esc\n",
                         {"--shell=true"});
    ASSERT_EQ(r.status, 0) << r.err;
    const screenshot run = s.shot("run.png"), dos = s.shot("dos.png"),
                     repaint = s.shot("repaint.png");
    ASSERT_NE(pixels_differing(run, repaint, 137, 60, 237, 260), 0)
        << "the Run's picture and the one from disk differ under the menu";
    EXPECT_EQ(pixels_differing(dos, repaint, 137, 60, 237, 260), 0) << "the menu's rectangle";
    EXPECT_EQ(pixels_differing(dos, repaint, 110, 40, 611, 370), 0) << "the data area";
    EXPECT_EQ(pixels_differing(dos, repaint, 0, 370, 639, 479), 0) << "the pan bar and panel";
}

// A design name longer than the file line is cut to end where the line is blanked, its last
// place a mark, never over the frame; a shorter name saved later leaves nothing of it. The
// name typed in the Save As field stays inside its window: after both saves the screen is
// the one a single Save As "B" leaves. The whole name is the dataset's.
TEST(FileMenuProgram, ALongDesignNameStaysInsideTheFileLineAndItsField) {
    const std::string long_name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789TESTING"; // 43
    scenario s;
    auto r = s.run("idle\nshot start.png\nkey i\nidle\nkey a\nidle\ntype " + long_name +
                       "\nidle\nshot typed.png\nkey Enter\nidle\nshot long.png\nkey i\nidle\n"
                       "key a\nidle\ntype B\nkey Enter\nidle\nshot short.png\nkey Esc\n",
                   {"--source=static:0000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(s.exists(long_name + ".DAT"));
    scenario once;
    r = once.run("idle\nkey i\nidle\nkey a\nidle\ntype B\nkey Enter\nidle\nshot b.png\nkey Esc\n",
                 {"--source=static:0000"});
    ASSERT_EQ(r.status, 0) << r.err;

    const screenshot start = s.shot("start.png"), typed = s.shot("typed.png"),
                     long_line = s.shot("long.png"), short_line = s.shot("short.png"),
                     b = once.shot("b.png");
    // The design-name window spans x 40 .. 599 and y 199 .. 249.
    EXPECT_EQ(pixels_differing(start, typed, 600, 190, 639, 260), 0)
        << "the typed name runs out of its window";
    // The file line, y 468 .. 476: right of x 589 (and so the frame at 627) as at the start.
    EXPECT_EQ(pixels_differing(start, long_line, 590, 460, 639, 479), 0)
        << "the long name is drawn past the line";
    EXPECT_NE(pixels_differing(start, long_line, 581, 469, 588, 476), 0)
        << "the cut name's mark in its last place";
    EXPECT_EQ(pixels_differing(short_line, b, 0, 0, 639, 479), 0)
        << "the long name left something on the screen";
}

} // namespace
} // namespace tarvik::test
