// The printout seen on paper: a known capture printed and rendered by tarvik-escp's
// renderer; the page's dots show the axis, the level lines, the grey blocks, the names and
// the times where the printout puts them.
//
// On the rendered page a 120-dpi column c (1 = left end of the line) covers the two pixels
// from left_margin + 2 (c - 1); printed line k (0 = the first) covers rows 24 k .. 24 k + 23,
// needle j (0 = top) the three rows from 24 k + 3 j. The name header takes lines 0 .. 9,
// the two line ends make line 10 blank, the frame band is line 11 and sample line s is line
// 12 + s.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "acquisition/buffer.h"
#include "platform/host/host.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"
#include "printing/printout.h"
#include "tests/printing/printing_fixture.h"
#include "tests/test_machine.h"
#include "toolkit/widgets.h"
#include "tools/escp/escp.h"
#include "waveform/layout.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

int column_x(int c) {
    return escp::left_margin + 2 * (c - 1);
}
int needle_y(int line, int j) {
    return 24 * line + 3 * j + 1;
}

class PrintoutOnPaper : public ::testing::Test {
protected:
    void SetUp() override {
        machine = test::headless_machine();
        ASSERT_NO_FATAL_FAILURE(test::open_screen());
        sink = test::test_printer_sink("tarvik-printout-render");
        test::printout_state(100);
        // Signal 15: high for 10 samples, low for 10; signal 0: high from the trigger on;
        // the others low.
        for (int i = 0; i <= buffer_size + 32; ++i) {
            std::uint16_t v = ((i / 10) % 2) ? 0x8000 : 0;
            if (i >= 100) v |= 1;
            set_sample(static_cast<std::uint16_t>(i), v);
        }
        captured.names[15] = "CLK";
        captured.names[0] = "READY";
    }
    void TearDown() override {
        CloseGraph();
        machine.reset();
        platform::printer_close();
        platform::set_printer_sink("LPT1.PRN");
        fs::remove(sink);
    }
    std::vector<escp::page> render_printout(std::int32_t start, std::int32_t end) {
        job.start_time = start;
        job.end_time = end;
        job.break_flag = false;
        print_data();
        Lst.flush();
        std::ifstream in(sink, std::ios::binary);
        std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
        std::vector<escp::page> pages;
        escp::result r = escp::render(stream, [&](const escp::page& p) {
            pages.push_back(p);
            return true;
        });
        EXPECT_TRUE(r.ok) << (r.errors.empty() ? "" : escp::to_string(r.errors.front()));
        EXPECT_TRUE(r.warnings.empty());
        return pages;
    }
    std::unique_ptr<host::test_machine> machine;
    fs::path sink;
};

TEST_F(PrintoutOnPaper, AxisLevelLinesGreyNamesAndTimes) {
    // Samples 0 .. 39 after the trigger: 40 lines, lines 12 .. 51 of the page.
    auto pages = render_printout(0, 39);
    ASSERT_EQ(pages.size(), 1u);
    const escp::page& p = pages[0];

    // Both axes run unbroken from the frame band through the last sample line.
    for (int y = 24 * 11; y < 24 * 52; ++y) {
        ASSERT_TRUE(p.dot(column_x(105), y)) << "left axis, row " << y;
        ASSERT_TRUE(p.dot(column_x(610), y)) << "right axis, row " << y;
    }
    // Signal 15 (lane 0): samples 100 .. 109 low (column 120), 110 .. 119 high (146), ...
    for (int s = 0; s < 40; ++s) {
        const bool high = ((100 + s) / 10) % 2 == 1;
        const int y = needle_y(12 + s, 4);
        EXPECT_EQ(p.dot(column_x(146), y), high) << "sample " << s;
        const bool change = s % 10 == 0; // sample 99 was high: the first line falls
        EXPECT_EQ(p.dot(column_x(120), y), !high) << "sample " << s;
        // The dash of a change lies on the top needle across the lane.
        EXPECT_EQ(p.dot(column_x(133), needle_y(12 + s, 0)), change) << "sample " << s;
    }
    // Signal 0 (lane 15) is high throughout: column 596, never 570.
    for (int s = 0; s < 40; ++s) {
        EXPECT_TRUE(p.dot(column_x(596), needle_y(12 + s, 3)));
        EXPECT_FALSE(p.dot(column_x(570), needle_y(12 + s, 3)));
    }
    // The frame band: two lines across each lane, grey between them.
    EXPECT_TRUE(p.dot(column_x(130), needle_y(11, 0)));
    EXPECT_TRUE(p.dot(column_x(130), needle_y(11, 7)));
    EXPECT_NE(p.dot(column_x(130), needle_y(11, 1)), p.dot(column_x(131), needle_y(11, 1)));
    EXPECT_FALSE(p.dot(column_x(100), needle_y(11, 0))); // left of the axis: blank

    // The names, sideways: the glyph's top at the right, read downwards; "CLK" ends on the
    // tenth line, so C, L and K stand on lines 7, 8 and 9 of lane 0, "READY" on lines 5 .. 9
    // of lane 15.
    auto check_name = [&](const std::string& text, int first_line, int first_column) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char* g = font8x8[static_cast<unsigned char>(text[i])];
            const int line = first_line + static_cast<int>(i);
            for (int k = 0; k < 8; ++k)     // across: glyph rows from the bottom
                for (int j = 0; j < 8; ++j) // down: glyph columns from the left
                    EXPECT_EQ(p.dot(column_x(first_column + k), needle_y(line, j)),
                              (g[7 - k] & (0x80 >> j)) != 0)
                        << text << " character " << i << " k " << k << " j " << j;
        }
    };
    check_name("CLK", 7, 120);
    check_name("READY", 5, 570);
    // Nothing above the names' first character.
    for (int line = 0; line < 7; ++line)
        for (int c = 120; c < 128; ++c) EXPECT_FALSE(p.dot(column_x(c), needle_y(line, 3)));

    // The time beside the large ticks (samples 0, 9, 18, ...), upright from column 1.
    auto check_time = [&](const std::string& text, int line) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char* g = font8x8[static_cast<unsigned char>(text[i])];
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    EXPECT_EQ(p.dot(column_x(1 + 8 * static_cast<int>(i) + c), needle_y(line, r)),
                              (g[r] & (0x80 >> c)) != 0)
                        << text << " character " << i;
        }
    };
    check_time("   0.000 us", 12);
    check_time(" 450.000 us", 12 + 9);
    check_time("   1.800 ms", 12 + 36);
    // Large tick: the dash 7 columns each side of the axis; a small one only 3.
    EXPECT_TRUE(p.dot(column_x(98), needle_y(12, 4)));
    EXPECT_FALSE(p.dot(column_x(98), needle_y(13, 4)));
    EXPECT_TRUE(p.dot(column_x(102), needle_y(13, 4)));
}

TEST_F(PrintoutOnPaper, WholeBufferWithoutBreaksRunsOnOverContinuousSheets) {
    auto pages = render_printout(-100, 16284);
    // 12 + 1 + 16385 + 1 lines of 24/216 inch on 11-inch sheets of 99 lines each; the form
    // feed ends the last.
    EXPECT_EQ(pages.size(), static_cast<std::size_t>((12 + 1 + 16385 + 1 + 98) / 99));
}

} // namespace
} // namespace tarvik
