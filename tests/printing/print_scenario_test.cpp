// Printing in the whole program: F1 and the file menu's Print, run headless from scripts,
// with the printer sink the host was given (or the default one in the current directory).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/printing/escp_stream.h"
#include "tests/scenarios/scenario.h"

namespace tarvik::test {
namespace {

// The shape of one F1 hard copy: line spacing, 61 bands each ended by a line feed, line
// spacing back, form feed.
std::string hard_copy_shape() {
    std::string s = "3";
    for (int b = 0; b < 61; ++b) s += "Hn";
    return s + "2f";
}

TEST(PrintScenario, F1AppendsTheScreenToLpt1PrnInTheCurrentDirectory) {
    scenario s;
    // Without a mouse no pointer is drawn, so the shot is exactly what must be printed.
    const auto r = s.run("idle\nshot a.png\nkey F1\nidle\nkey F1\nidle\nkey Esc\n", {"--no-mouse"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Printer:"), std::string::npos) << r.out;
    ASSERT_TRUE(s.exists("LPT1.PRN"));
    const auto recs = split_escp(s.read_file("LPT1.PRN"));
    ASSERT_EQ(compact(escp_shape(recs)), compact(hard_copy_shape() + hard_copy_shape()));
    // Every print byte is the screen column's 8 rows, bit 7 the top one, set unless black.
    const screenshot shot = s.shot("a.png");
    int wrong = 0;
    for (int band = 0; band < 61; ++band) {
        const escp_record& img = recs[1 + 2 * static_cast<std::size_t>(band)];
        ASSERT_EQ(img.arg, 4);
        ASSERT_EQ(img.data.size(), 640u);
        for (int x = 0; x < 640; ++x) {
            std::uint8_t want = 0;
            for (int k = 0; k < 8; ++k) {
                const int y = 8 * band + k;
                if (y < 480 && shot.at(x, y) != 0)
                    want = static_cast<std::uint8_t>(want | 0x80 >> k);
            }
            wrong += img.data[static_cast<std::size_t>(x)] != want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The file menu (I), Print (P): start 0, end 0, no page breaks: one sample line.
const char* print_one_line =
    "idle\nkey i\nidle\nkey p\nidle\ntype 0\nkey Enter\nidle\ntype 0\nkey Enter\nidle\n"
    "type n\nkey Enter\nidle\nkey Esc\n";

TEST(PrintScenario, FileMenuPrintWritesThePrintoutToThePrinterSink) {
    scenario s;
    const auto r = s.run(print_one_line, {"--printer=out.prn"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(s.exists("LPT1.PRN"));
    const auto recs = split_escp(s.read_file("out.prn"));
    EXPECT_EQ(compact(escp_shape(recs)),
              compact("3" + std::string(10, 'G') + "rnrn" + "Grn" + "G" + "Grn" + "f" + "2"));
}

TEST(PrintScenario, PipeSinkFeedsTheCommandStartedInTheCurrentDirectory) {
    scenario s;
    const auto r =
        s.run("idle\nkey F1\nidle\nkey Esc\n", {"--no-mouse", "--printer=|cat > piped.prn"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Printer:"), std::string::npos) << r.out;
    EXPECT_EQ(compact(escp_shape(split_escp(s.read_file("piped.prn")))),
              compact(hard_copy_shape()));
}

TEST(PrintScenario, ASinkThatCannotBeOpenedIsNamedOnceAndTheProgramGoesOn) {
    struct bad_sink {
        const char* sink;
        const char* named;
    };
    const bad_sink cases[] = {{"--printer=no/such/dir/x.prn", "no/such/dir/x.prn"},
                              {"--printer=|exit 7", "exit 7"}};
    for (const auto& c : cases) {
        for (const char* script : {"idle\nkey F1\nidle\nshot a.png\nkey Esc\n", print_one_line}) {
            scenario s;
            const auto r = s.run(script, {c.sink});
            ASSERT_EQ(r.status, 0) << c.sink << ": " << r.err;
            // The sink's complaint is the host's: one line on standard error, none on
            // standard output.
            EXPECT_EQ(r.out.find("Printer: "), std::string::npos) << r.out;
            const auto at = r.err.find("Printer: ");
            ASSERT_NE(at, std::string::npos) << c.sink << ": " << r.err;
            const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
            EXPECT_NE(line.find(c.named), std::string::npos) << line;
            EXPECT_EQ(r.err.find("Printer: ", at + 1), std::string::npos) << r.err;
            // The program went on to its normal end: the configuration was saved.
            EXPECT_TRUE(s.exists("TARVIK.CFG")) << c.sink;
        }
    }
}

} // namespace
} // namespace tarvik::test
