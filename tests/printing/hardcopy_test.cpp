// The screen hard copy: the byte stream of a known screen, read back band by band.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"
#include "platform/runtime/screen.h"
#include "printing/hardcopy.h"
#include "tests/printing/escp_stream.h"
#include "tests/printing/printing_fixture.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using test::escp_record;
using test::split_escp;
using kind = escp_record::kind;

class HardCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_screen_available(true);
        ASSERT_NO_FATAL_FAILURE(test::open_screen());
        sink = test::test_printer_sink("tarvik-hardcopy");
    }
    void TearDown() override {
        CloseGraph();
        platform::printer_close();
        platform::set_printer_sink("LPT1.PRN");
        fs::remove(sink);
    }
    std::vector<escp_record> printed() { return split_escp(test::printed_bytes(sink)); }
    // The light-grey screen of the normal colours with black drawing on it.
    static void paint_normal_screen() {
        SetViewPort(0, 0, 639, 479, true);
        SetFillStyle(SolidFill, 7);
        Bar(0, 0, 639, 479);
        SetColor(0);
        Line(0, 20, 639, 20);    // a black row inside band 2 (rows 16 .. 23), bit 3
        Line(300, 0, 300, 479);  // a black column
        OutTextXY(40, 200, "T"); // black text, band 25
    }
    fs::path sink;
};

// The band records of a hard copy: 61 images, each followed by one line feed, between the
// two line spacings.
std::vector<const escp_record*> bands_of(const std::vector<escp_record>& recs,
                                         bool with_form_feed) {
    std::vector<const escp_record*> bands;
    EXPECT_EQ(recs.size(), 1 + 61 * 2 + 1 + (with_form_feed ? 1 : 0));
    if (recs.size() < 124) return bands;
    EXPECT_EQ(recs.front().what, kind::spacing_n216);
    EXPECT_EQ(recs.front().arg, 24);
    for (int b = 0; b < 61; ++b) {
        const escp_record& img = recs[1 + 2 * b];
        EXPECT_EQ(img.what, kind::image) << "band " << b;
        EXPECT_EQ(img.data.size(), 640u) << "band " << b;
        EXPECT_EQ(recs[2 + 2 * b].what, kind::lf) << "band " << b;
        bands.push_back(&img);
    }
    EXPECT_EQ(recs[123].what, kind::spacing_6lpi);
    if (with_form_feed) {
        EXPECT_EQ(recs[124].what, kind::ff);
    }
    return bands;
}

TEST_F(HardCopyTest, F1CopyIs61BandsOf640ColumnsAt80DpiThenAFormFeed) {
    paint_normal_screen();
    print_screen();
    auto recs = printed();
    auto bands = bands_of(recs, true);
    ASSERT_EQ(bands.size(), 61u);
    for (const auto* b : bands) EXPECT_EQ(b->arg, 4);
    // Each band is exactly 5 + 640 + 1 bytes: ESC * 4 nL nH, the columns, LF.
    for (int b = 0; b < 61; ++b)
        EXPECT_EQ(recs[2 + 2 * b].offset - recs[1 + 2 * b].offset, 645u) << "band " << b;
}

TEST_F(HardCopyTest, LightGreyPrintsSolidAndBlackStaysBlank) {
    paint_normal_screen();
    print_screen();
    auto recs = printed();
    auto bands = bands_of(recs, true);
    ASSERT_EQ(bands.size(), 61u);
    // Band 0: solid grey everywhere but the black column.
    EXPECT_EQ(bands[0]->data[0], 0xFF);
    EXPECT_EQ(bands[0]->data[639], 0xFF);
    EXPECT_EQ(bands[0]->data[300], 0x00);
    // Band 2 holds row 20, the fifth row of the band: bit 7 - 4 is blank.
    EXPECT_EQ(bands[2]->data[10], 0xFF & ~0x08);
    // The "T" at (40, 200): band 25 exactly, glyph FC B4 30 30 30 30 78 00 drawn black, so
    // column 40 + k is blank where the glyph's column k is set.
    const std::uint8_t t_columns[8] = {0xC0, 0x82, 0xFE, 0xFE, 0x82, 0xC0, 0x00, 0x00};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(bands[25]->data[40 + k], static_cast<std::uint8_t>(~t_columns[k]))
            << "column " << 40 + k;
    // The last band lies below the screen: blank.
    for (auto b : bands[60]->data) ASSERT_EQ(b, 0x00);
}

TEST_F(HardCopyTest, WhiteBackgroundOfTheCaptureColoursPrintsSolid) {
    SetFillStyle(SolidFill, 15);
    Bar(0, 0, 639, 479);
    print_screen();
    auto recs = printed();
    auto bands = bands_of(recs, true);
    ASSERT_EQ(bands.size(), 61u);
    for (int b = 0; b < 60; ++b)
        for (auto v : bands[b]->data) ASSERT_EQ(v, 0xFF) << "band " << b;
}

TEST_F(HardCopyTest, InversionPrintsTheBlackAndTheBandBelowTheScreenSolid) {
    paint_normal_screen();
    HardCopy(true, 4);
    auto recs = printed();
    auto bands = bands_of(recs, false);
    ASSERT_EQ(bands.size(), 61u);
    EXPECT_EQ(bands[0]->data[0], 0x00);
    EXPECT_EQ(bands[0]->data[300], 0xFF);
    EXPECT_EQ(bands[2]->data[10], 0x08);
    for (auto b : bands[60]->data) ASSERT_EQ(b, 0xFF);
}

TEST_F(HardCopyTest, CopiesTheWholeScreenWhateverViewportWasSelected) {
    PutPixel(0, 0, 9);
    PutPixel(639, 7, 9);
    SetViewPort(110, 60, 611, 370, true); // the data area
    HardCopy(false, 4);
    auto recs = printed();
    auto bands = bands_of(recs, false);
    ASSERT_EQ(bands.size(), 61u);
    EXPECT_EQ(bands[0]->data[0], 0x80);
    EXPECT_EQ(bands[0]->data[639], 0x01);
    EXPECT_EQ(bands[0]->data[110], 0x00);
}

struct mode_case {
    int mode;
    int density; // the ESC * density byte, or -1 for ESC L
};

class HardCopyModes : public HardCopyTest, public ::testing::WithParamInterface<mode_case> {};

TEST_P(HardCopyModes, ModeReducedModuloSevenPicksTheCommand) {
    const mode_case& c = GetParam();
    HardCopy(false, static_cast<std::uint8_t>(c.mode));
    auto recs = printed();
    auto bands = bands_of(recs, false);
    ASSERT_EQ(bands.size(), 61u);
    for (const auto* b : bands) EXPECT_EQ(b->arg, c.density) << "mode " << c.mode;
    std::size_t head = c.density == -1 ? 4 : 5;
    EXPECT_EQ(recs[2].offset - recs[1].offset, head + 640);
}

INSTANTIATE_TEST_SUITE_P(Modes, HardCopyModes,
                         ::testing::Values(mode_case{0, 4}, mode_case{1, -1}, mode_case{2, 2},
                                           mode_case{3, 3}, mode_case{4, 4}, mode_case{5, 4},
                                           mode_case{6, 6}, mode_case{7, 4}, mode_case{8, -1},
                                           mode_case{12, 4}, mode_case{13, 6}, mode_case{255, 3}));

TEST(PixelColumnByte, TopRowIsBitSevenAndRowsBelowTheScreenAreZero) {
    platform::set_screen_available(true);
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    PutPixel(5, 8, 1);  // row 0 of band 8
    PutPixel(5, 15, 2); // row 7
    PutPixel(6, 11, 8); // row 3
    PutPixel(7, 479, 3);
    EXPECT_EQ(pixel_column_byte(5, 8), 0x81);
    EXPECT_EQ(pixel_column_byte(6, 8), 0x10);
    EXPECT_EQ(pixel_column_byte(7, 472), 0x01);
    EXPECT_EQ(pixel_column_byte(7, 476), 0x10); // rows 480 .. 483 are not on the screen
    EXPECT_EQ(pixel_column_byte(7, 480), 0x00);
    CloseGraph();
}

} // namespace
} // namespace tarvik
