// The waveform printout: its byte stream for known captures, read back record by record,
// and the print-range dialog driven by typed keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "platform/host/host.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"
#include "platform/runtime/screen.h"
#include "printing/printout.h"
#include "tests/printing/escp_stream.h"
#include "tests/printing/printing_fixture.h"
#include "tests/test_machine.h"
#include "toolkit/widgets.h"
#include "waveform/layout.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test::compact;
using test::escp_record;
using test::escp_shape;
using test::split_escp;
using kind = escp_record::kind;

constexpr int last_index = buffer_size + 32; // the sample array's last index

// The columns of a glyph printed upright (mode 0): column k holds the glyph's pixel column
// k, its top row in bit 7. Worked out here from the rows, independently of the printout.
std::vector<std::uint8_t> upright(const std::string& text) {
    std::vector<std::uint8_t> cols;
    for (char ch : text) {
        const unsigned char* g = font8x8[static_cast<unsigned char>(ch)];
        for (int k = 0; k < 8; ++k) {
            std::uint8_t b = 0;
            for (int r = 0; r < 8; ++r)
                if (g[r] & (0x80 >> k)) b = static_cast<std::uint8_t>(b | (0x80 >> r));
            cols.push_back(b);
        }
    }
    return cols;
}

std::vector<std::uint8_t> columns(const escp_record& g, int first, int last) {
    std::vector<std::uint8_t> v;
    for (int c = first; c <= last; ++c) v.push_back(g.col(c));
    return v;
}

class Printout : public ::testing::Test {
protected:
    void SetUp() override {
        machine = test::headless_machine();
        host::set_time_scale(0.001);
        ASSERT_NO_FATAL_FAILURE(test::open_screen());
        sink = test::test_printer_sink("tarvik-printout");
        test::printout_state(8192);
    }
    void TearDown() override {
        while (KeyPressed()) ReadKey();
        CloseGraph();
        machine.reset();
        platform::printer_close();
        platform::set_printer_sink("LPT1.PRN");
        fs::remove(sink);
        host::set_time_scale(1.0);
    }

    // Prints start .. end (counts from the trigger) straight, without the dialog.
    std::vector<escp_record> print(std::int32_t start, std::int32_t end, bool breaks = false) {
        fs::remove(sink);
        job.start_time = start;
        job.end_time = end;
        job.break_flag = breaks;
        print_data();
        return printed();
    }
    std::vector<escp_record> printed() { return split_escp(test::printed_bytes(sink)); }
    // The sample lines of a printout without page breaks: the images after the first frame
    // band, up to the closing one.
    static std::vector<const escp_record*> sample_lines(const std::vector<escp_record>& r) {
        std::vector<const escp_record*> lines;
        for (std::size_t i = 18; i + 4 < r.size(); ++i) lines.push_back(&r[i]);
        return lines;
    }
    // The lines point into the records: a temporary would leave them dangling.
    static void sample_lines(std::vector<escp_record>&&) = delete;

    std::unique_ptr<host::test_machine> machine;
    fs::path sink;
};

std::string header_shape() {
    return std::string(10, 'G') + "rnrn";
}
const std::string band_shape = "Grn";

TEST_F(Printout, WithoutPageBreaksTheStreamIsHeaderBandSamplesBandFormFeed) {
    auto recs = print(-2, 2);
    EXPECT_EQ(compact(escp_shape(recs)),
              compact("3" + header_shape() + band_shape + "GGGGG" + band_shape + "f"));
    EXPECT_EQ(recs[0].arg, 24);
    EXPECT_EQ(layout.y_inc, 10); // the screen geometry is back
}

TEST_F(Printout, WithPageBreaksEveryPageStartsWithTheNamesAndCarries77Then76Lines) {
    auto recs = print(0, 77 + 76 + 10 - 1, true);
    std::string page_start = header_shape() + band_shape;
    std::string expect = "3" + page_start + std::string(77, 'G') + band_shape + "f" + page_start +
                         std::string(76, 'G') + band_shape + "f" + page_start +
                         std::string(10, 'G') + band_shape + "f";
    EXPECT_EQ(compact(escp_shape(recs)), compact(expect));
    // The name lines of every page are the same lines.
    std::vector<std::size_t> starts = {1, 1 + 17 + 77 + 4, 1 + 2 * 17 + 77 + 76 + 8};
    for (std::size_t p : starts)
        for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(recs[p + k].data, recs[1 + k].data);
}

TEST_F(Printout, FrameBandColumns) {
    auto recs = print(0, 0);
    const escp_record& band = recs[15];
    ASSERT_EQ(band.what, kind::image);
    std::vector<std::uint8_t> expect(961, 0x81);
    for (int c = 1; c <= 104; ++c) expect[c] = 0;
    expect[105] = 0xFF;
    for (int lane = 0; lane < 16; ++lane)
        for (int k = 0; k < 24; ++k) expect[122 + 30 * lane + k] = k % 2 == 0 ? 0xD5 : 0xAB;
    expect[610] = 0xFF;
    for (int c = 611; c <= 960; ++c) expect[c] = 0;
    for (int c = 1; c <= 960; ++c) ASSERT_EQ(band.col(c), expect[c]) << "column " << c;
    // The closing band is the same band.
    EXPECT_EQ(recs[recs.size() - 4].data, band.data);
}

struct level_case {
    const char* label;
    int bit;
    int before, now;
    std::vector<std::pair<int, std::uint8_t>> marks; // lane offset -> byte; the rest is 0
};

class SampleLine : public Printout, public ::testing::WithParamInterface<level_case> {};

TEST_P(SampleLine, LaneShowsTheLevelAndTheChange) {
    const level_case& c = GetParam();
    set_sample(8192, static_cast<std::uint16_t>(c.before << c.bit));
    set_sample(8193, static_cast<std::uint16_t>(c.now << c.bit));
    set_sample(8194, static_cast<std::uint16_t>(c.now << c.bit));
    auto recs = print(0, 2);
    auto lines = sample_lines(recs);
    ASSERT_EQ(lines.size(), 3u);
    const int lane_start = 120 + 30 * (15 - c.bit);
    std::vector<std::uint8_t> expect(30, 0);
    for (auto [off, b] : c.marks) expect[static_cast<std::size_t>(off)] = b;
    EXPECT_EQ(columns(*lines[1], lane_start, lane_start + 29), expect);
    // The next line, unchanged, shows the level alone.
    std::vector<std::uint8_t> steady(30, 0);
    steady[c.now ? 26 : 0] = 0xFF;
    EXPECT_EQ(columns(*lines[2], lane_start, lane_start + 29), steady);
}

std::vector<std::pair<int, std::uint8_t>> dash_and(int level_at) {
    std::vector<std::pair<int, std::uint8_t>> m;
    for (int k = 1; k <= 26; ++k) m.emplace_back(k, 0x80);
    m.emplace_back(level_at, 0xFF);
    return m;
}

INSTANTIATE_TEST_SUITE_P(Levels, SampleLine,
                         ::testing::Values(level_case{"Signal15Rises", 15, 0, 1, dash_and(26)},
                                           level_case{"Signal15Falls", 15, 1, 0, dash_and(0)},
                                           level_case{"Signal15StaysHigh", 15, 1, 1, {{26, 0xFF}}},
                                           level_case{"Signal15StaysLow", 15, 0, 0, {{0, 0xFF}}},
                                           level_case{"Signal0Rises", 0, 0, 1, dash_and(26)},
                                           level_case{"Signal7Falls", 7, 1, 0, dash_and(0)}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Printout, RiseOfSignal15PutsTheDashInColumns121To146) {
    set_sample(8193, 0x8000);
    set_sample(8194, 0x8000);
    const auto lines_records = print(0, 2);
    auto lines = sample_lines(lines_records);
    ASSERT_EQ(lines.size(), 3u);
    for (int c = 121; c <= 145; ++c) EXPECT_EQ(lines[1]->col(c), 0x80) << c;
    EXPECT_EQ(lines[1]->col(146), 0xFF);
    EXPECT_EQ(lines[1]->col(120), 0x00);
    for (int c = 120; c <= 149; ++c) EXPECT_EQ(lines[2]->col(c), c == 146 ? 0xFF : 0) << c;
}

TEST_F(Printout, SampleZeroNeverShowsAChange) {
    set_sample(0, 0xA5A5);
    captured.trigger_point = 0;
    const auto lines_records = print(0, 0);
    auto lines = sample_lines(lines_records);
    ASSERT_EQ(lines.size(), 1u);
    for (int bit = 0; bit < 16; ++bit) {
        const int lane = 120 + 30 * (15 - bit);
        const bool high = (0xA5A5 >> bit) & 1;
        for (int k = 0; k < 30; ++k) {
            std::uint8_t want = (high && k == 26) || (!high && k == 0) ? 0xFF : 0x00;
            ASSERT_EQ(lines[0]->col(lane + k), want) << "bit " << bit << " offset " << k;
        }
    }
}

TEST_F(Printout, TicksAndTimeTexts) {
    const auto lines_records = print(0, 18);
    auto lines = sample_lines(lines_records);
    ASSERT_EQ(lines.size(), 19u);
    const std::vector<std::uint8_t> large = {0x00, 0x00, 0x08, 0x08, 0x08, 0x08, 0x08,
                                             0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08,
                                             0x08, 0x08, 0x08, 0x00, 0x00};
    const std::vector<std::uint8_t> small = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08,
                                             0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x00,
                                             0x00, 0x00, 0x00, 0x00, 0x00};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& want = i % 9 == 0 ? large : small;
        EXPECT_EQ(columns(*lines[i], 96, 114), want) << "line " << i;
        EXPECT_EQ(columns(*lines[i], 601, 619), want) << "line " << i;
    }
    // The time of the large-tick lines, upright from column 1: 0 and 9 samples at 50 us.
    auto zero = upright("   0.000 us");
    EXPECT_EQ(columns(*lines[0], 1, 88), zero);
    EXPECT_EQ(columns(*lines[9], 1, 88), upright(" 450.000 us"));
    EXPECT_EQ(columns(*lines[18], 1, 88), upright(" 900.000 us"));
    // No text beside the small ticks.
    EXPECT_EQ(columns(*lines[1], 1, 95), std::vector<std::uint8_t>(95, 0));
    // The digit 0 worked out by hand from its rows 7C C6 CE DE F6 E6 7C 00.
    EXPECT_EQ(columns(*lines[0], 25, 32),
              (std::vector<std::uint8_t>{0x7C, 0xFE, 0x8E, 0x9A, 0xB2, 0xFE, 0x7C, 0x00}));
}

TEST_F(Printout, NamesStandSidewaysAtTheHeadOfTheirLanesEndingOnTheTenthLine) {
    captured.names[15] = "CLK";         // signal 15, lane 0
    captured.names[0] = "Data-Strobe1"; // signal 0, lane 15: cut to 10 characters
    auto recs = print(0, 0);
    // A glyph turned a quarter turn clockwise: column k holds row 7 - k.
    auto sideways = [](unsigned char ch) {
        std::vector<std::uint8_t> v;
        for (int k = 0; k < 8; ++k) v.push_back(font8x8[ch][7 - k]);
        return v;
    };
    const std::string clk = "       CLK";
    const std::string data = "Data-Strob";
    for (int row = 0; row < 10; ++row) {
        const escp_record& line = recs[1 + static_cast<std::size_t>(row)];
        EXPECT_EQ(columns(line, 120, 127), sideways(static_cast<unsigned char>(clk[row])))
            << "row " << row;
        EXPECT_EQ(columns(line, 570, 577), sideways(static_cast<unsigned char>(data[row])))
            << "row " << row;
        // "Trace 14" (signal 14, lane 1), right-aligned in 10.
        EXPECT_EQ(columns(line, 150, 157),
                  sideways(static_cast<unsigned char>(std::string("  Trace 14")[row])))
            << "row " << row;
        EXPECT_EQ(columns(line, 128, 149), std::vector<std::uint8_t>(22, 0)) << "row " << row;
    }
    // "T" FC B4 30 30 30 30 78 00 on its side, worked out by hand.
    EXPECT_EQ(columns(recs[3], 150, 157),
              (std::vector<std::uint8_t>{0x00, 0x78, 0x30, 0x30, 0x30, 0x30, 0xB4, 0xFC}));
}

TEST_F(Printout, CharactersAbove127IndexTheGlyphTableUnsigned) {
    captured.names[15] = std::string(1, static_cast<char>(0xC4)); // a box-drawing line
    auto recs = print(0, 0);
    // C4h is 00 00 00 00 FF 00 00 00: on its side, one full column.
    EXPECT_EQ(columns(recs[10], 120, 127),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(Printout, LinesOutsideTheBufferPrintEmptyLanesWithTheirTicks) {
    for (int i = 0; i <= last_index; ++i) set_sample(static_cast<std::uint16_t>(i), 0xFFFF);
    captured.trigger_point = 0;
    const auto lines_records = print(-3, 1);
    auto lines = sample_lines(lines_records);
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(columns(*lines[static_cast<std::size_t>(i)], 120, 600),
                  std::vector<std::uint8_t>(481, 0))
            << "line " << i;
        EXPECT_EQ(lines[static_cast<std::size_t>(i)]->col(105), 0xFF);
        EXPECT_EQ(lines[static_cast<std::size_t>(i)]->col(610), 0xFF);
    }
    EXPECT_EQ(lines[3]->col(146), 0xFF); // index 0: high, no change
    EXPECT_EQ(lines[3]->col(121), 0x00);
    EXPECT_EQ(lines[4]->col(146), 0xFF);

    captured.trigger_point = 16384;
    const auto tail_records = print(last_index - 16384 - 1, last_index - 16384 + 2);
    auto tail = sample_lines(tail_records);
    ASSERT_EQ(tail.size(), 4u);
    EXPECT_EQ(tail[1]->col(146), 0xFF); // the array's last index
    EXPECT_EQ(columns(*tail[2], 120, 600), std::vector<std::uint8_t>(481, 0));
    EXPECT_EQ(columns(*tail[3], 120, 600), std::vector<std::uint8_t>(481, 0));
}

TEST_F(Printout, EndBeforeStartPrintsOneLine) {
    auto recs = print(5, -5);
    EXPECT_EQ(compact(escp_shape(recs)),
              compact("3" + header_shape() + band_shape + "G" + band_shape + "f"));
}

TEST_F(Printout, AKeyStopsThePrintoutAfterTheCurrentLine) {
    host::press_key("x");
    auto recs = print(0, 100);
    EXPECT_EQ(compact(escp_shape(recs)),
              compact("3" + header_shape() + band_shape + "G" + band_shape + "f"));
    EXPECT_TRUE(KeyPressed()); // print_data leaves it for print_file
}

TEST_F(Printout, WholeBufferIs16385Lines) {
    auto recs = print(-8192, 8192);
    EXPECT_EQ(compact(escp_shape(recs)), compact("3" + header_shape() + band_shape +
                                                 std::string(16385, 'G') + band_shape + "f"));
}

// The character routine on its own: the three modes of DC, flip_byte's shifted reversal, and
// a character that runs past the end of the line.
TEST(PrintCharacters, FlipByteReversesAndMovesUpOneDot) {
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {
        {0x01, 0x00}, // bit 0 would become bit 7 and is dropped
        {0x80, 0x02}, {0x02, 0x80}, {0x40, 0x04}, {0xFF, 0xFE},
        {0x0F, 0xE0}, {0xF0, 0x1E}, {0xB4, 0x5A}, {0x00, 0x00}};
    for (auto [in, out] : cases) {
        std::uint8_t b = in;
        flip_byte(b);
        EXPECT_EQ(b, out) << "flip_byte of " << int(in);
    }
}

TEST(PrintCharacters, DcModesUprightSidewaysMirroredAndNone) {
    // "T": rows FC B4 30 30 30 30 78 00, worked out by hand for each mode.
    struct mode_case {
        int mode;
        std::vector<std::uint8_t> cols;
    };
    const mode_case cases[] = {
        {0, {0xC0, 0x82, 0xFE, 0xFE, 0x82, 0xC0, 0x00, 0x00}},
        {1, {0x00, 0x78, 0x30, 0x30, 0x30, 0x30, 0xB4, 0xFC}},
        {2, {0x00, 0x3C, 0x18, 0x18, 0x18, 0x18, 0x5A, 0x7E}},
        {3, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}}, // writes nothing
        {-1, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
    };
    for (const auto& c : cases) {
        for (auto& b : job.print_buffer) b = 0x11;
        job.pbuf_ptr = 200;
        DC('T', c.mode);
        std::vector<std::uint8_t> got;
        for (int k = 200; k < 208; ++k) got.push_back(job.print_buffer[k]);
        EXPECT_EQ(got, c.cols) << "mode " << c.mode;
        EXPECT_EQ(job.print_buffer[199], 0x11) << "mode " << c.mode;
        EXPECT_EQ(job.print_buffer[208], 0x11) << "mode " << c.mode;
        if (c.mode >= 0 && c.mode <= 2) {
            EXPECT_EQ(job.pbuf_ptr, 208);
        }
    }
}

TEST(PrintCharacters, ACharacterPastTheLineEndIsCutAtColumn960) {
    for (auto& b : job.print_buffer) b = 0;
    job.pbuf_ptr = 957;
    DC('T', 0);
    EXPECT_EQ(job.print_buffer[957], 0xC0);
    EXPECT_EQ(job.print_buffer[960], 0xFE);
    job.pbuf_ptr = 955;
    print_time("12345"); // the rest of the text is left out
    EXPECT_EQ(job.pbuf_ptr, 963);
}

} // namespace
} // namespace tarvik
