// The ESC/P renderer: byte streams built here, dots checked against the printer geometry
// (240 pixels per inch across from 0.25 inch, 216 down, 3 rows per needle).
#include "tools/escp/escp.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <unistd.h>

namespace tarvik::escp {
namespace {

using bytes = std::vector<std::uint8_t>;

// The left operand is taken by value and returned, so a chain such as a + b + c keeps appending to
// one temporary, and the named vectors the tests reuse, such as band, stay unchanged.
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bytes repeat(std::uint8_t b, std::size_t n) {
    return bytes(n, b);
}

// Builds one bit image command with its data. Mode -1 stands for ESC L, which has no mode byte, so
// its header is 4 bytes; any other mode gives ESC * with a 5-byte header. The offsets expected in
// the error tests count on these lengths.
bytes bit_image(int mode, const bytes& columns) {
    const auto n = columns.size();
    bytes cmd = mode == -1 ? bytes{0x1B, 0x4C} : bytes{0x1B, 0x2A, static_cast<std::uint8_t>(mode)};
    // The column count goes low byte first: 640 columns are 0280h, sent as 80 02. Two bytes hold
    // at most 65535 columns.
    cmd.push_back(static_cast<std::uint8_t>(n & 0xFF));
    cmd.push_back(static_cast<std::uint8_t>(n >> 8));
    return cmd + columns;
}

struct rendered {
    result res;
    std::vector<page> pages;
};

// Renders a stream held in memory and keeps a copy of each page, so that a test can look at the
// pages after render has returned, next to its result.
rendered run(const bytes& stream) {
    rendered r;
    r.res = render(stream, [&](const page& p) {
        r.pages.push_back(p);
        return true;
    });
    return r;
}

// Pixel columns [first, last] where row y has ink.
std::vector<int> inked_columns(const page& p, int y) {
    // x runs upward, so the list is sorted: front() is the leftmost inked pixel and back() the
    // rightmost, which later tests use.
    std::vector<int> xs;
    for (int x = 0; x < page_width; ++x)
        if (p.dot(x, y)) xs.push_back(x);
    return xs;
}

// The sum is a pixel count as long as an inked entry is 1; the tests expect 9 for a single dot at
// 80 dpi, 3 pixels by 3 rows.
int ink_count(const page& p) {
    int n = 0;
    for (auto v : p.ink) n += v;
    return n;
}

TEST(Escp, HardCopyBandAt80DpiFillsEightInchesInThreePixelCells) {
    // 1B 2A 04 80 02 + 640 bytes: the screen band of the hard copy. Column 0 all needles,
    // column 639 the top needle only, column 320 the bottom one.
    bytes cols(640, 0);
    // The high bit is the top needle and the low bit the bottom one, so 80h marks rows 0 to 2 of a
    // band and 01h rows 21 to 23.
    cols[0] = 0xFF;
    cols[320] = 0x01;
    cols[639] = 0x80;
    const auto r = run(bit_image(4, cols) + bytes{0x0A});
    ASSERT_TRUE(r.res.ok);
    ASSERT_EQ(r.pages.size(), 1u);
    const page& p = r.pages[0];
    EXPECT_EQ(p.number, 1);
    // At 80 dpi column k starts at pixel 60 + 3k, 60 being the quarter inch at 240 pixels per
    // inch. Column 639 therefore covers 1977 to 1979.
    EXPECT_EQ(inked_columns(p, 0),
              (std::vector<int>{60, 61, 62, 60 + 639 * 3, 61 + 639 * 3, 62 + 639 * 3}));
    EXPECT_EQ(inked_columns(p, 23), (std::vector<int>{60, 61, 62, 60 + 960, 61 + 960, 62 + 960}))
        << "bottom needle: rows 21..23";
    // Row 3 is the first row of the second needle, which struck in column 0 only.
    EXPECT_EQ(inked_columns(p, 3), (std::vector<int>{60, 61, 62}));
    EXPECT_TRUE(inked_columns(p, 24).empty());
    // Eight needles in column 0 and one each in columns 320 and 639, at 9 pixels a dot, make 90. A
    // larger or smaller sum would mean stray ink or cells that overlap.
    EXPECT_EQ(ink_count(p), 8 * 9 + 9 + 9);
    EXPECT_EQ(60 + 640 * 3, 60 + 8 * pixels_per_inch_x) << "640 columns are 8 inches";
}

TEST(Escp, EscLIs120DpiAndAFullLineWrapsToTheNextBand) {
    // 1B 4C C0 03 + 960 bytes twice, back to back and without a line end: the second band
    // starts at the left on the next line (1B 33 18: 24/216 inch lower).
    bytes cols(960, 0);
    cols[0] = 0x80;
    cols[959] = 0x80;
    const bytes stream = bytes{0x1B, 0x33, 0x18} + bit_image(-1, cols) + bit_image(-1, cols);
    const auto r = run(stream);
    ASSERT_TRUE(r.res.ok);
    ASSERT_EQ(r.pages.size(), 1u);
    const page& p = r.pages[0];
    // Cells are 2 pixels wide at 120 dpi, so column 959 covers 1978 and 1979. The same list must
    // hold for both bands, which shows that the second one began again at the left margin.
    const std::vector<int> band = {60, 61, 60 + 959 * 2, 61 + 959 * 2};
    EXPECT_EQ(inked_columns(p, 0), band);
    EXPECT_EQ(inked_columns(p, 24), band);
    EXPECT_TRUE(inked_columns(p, 3).empty());
    EXPECT_TRUE(inked_columns(p, 21).empty());
    EXPECT_EQ(61 + 959 * 2, 60 + 8 * 240 - 1) << "960 columns end at the end of the line";
    // A line filled exactly to its end is no overflow: the warning is for dots that fall beyond
    // it, as with 1000 columns further down.
    EXPECT_TRUE(r.res.warnings.empty());
}

TEST(Escp, EveryDensityPlacesItsColumns) {
    struct density_case {
        int mode;
        int dpi;
    };
    for (const density_case c :
         {density_case{0, 60}, {1, 120}, {2, 120}, {3, 240}, {4, 80}, {5, 72}, {6, 90}}) {
        ASSERT_EQ(density_dpi(c.mode), c.dpi);
        // Column k at exactly k/dpi inch: mark columns 0, dpi (1 inch) and 3 dpi (3 inches).
        bytes cols(3 * c.dpi + 1, 0);
        // Marks far from the margin show up rounding that adds up. At 72 dpi a cell is 3.33
        // pixels; stepping by 3 would put column 72 at 60 + 216 = 276, while it belongs at 60 +
        // 240 = 300.
        cols[0] = cols[c.dpi] = cols[3 * c.dpi] = 0x80;
        const auto r = run(bit_image(c.mode, cols));
        ASSERT_TRUE(r.res.ok) << c.mode;
        const auto xs = inked_columns(r.pages.at(0), 0);
        ASSERT_FALSE(xs.empty());
        EXPECT_EQ(xs.front(), 60) << "mode " << c.mode;
        EXPECT_TRUE(r.pages[0].dot(60 + 240, 0)) << "mode " << c.mode << " at 1 inch";
        EXPECT_FALSE(r.pages[0].dot(60 + 239, 0)) << "mode " << c.mode;
        EXPECT_TRUE(r.pages[0].dot(60 + 720, 0)) << "mode " << c.mode << " at 3 inches";
        EXPECT_FALSE(r.pages[0].dot(60 + 719, 0)) << "mode " << c.mode;
        // Each dot covers its column's cell: 240 / dpi pixels, rounded to the grid.
        const int width = 240 / c.dpi;
        // The division rounds down, so this pixel is inside the cell at every density: for 72 dpi
        // the width is 3 and pixel 62 must be inked.
        EXPECT_TRUE(r.pages[0].dot(60 + width - 1, 0)) << "mode " << c.mode;
        // 72 and 90 dpi do not divide 240, so their cells may round up to one pixel more; the
        // clean right edge is checked only for the densities that divide evenly.
        if (240 % c.dpi == 0) {
            EXPECT_FALSE(r.pages[0].dot(60 + width, 0)) << "mode " << c.mode;
        }
    }
}

TEST(Escp, LineSpacingCommandsMoveThePaper) {
    struct spacing_case {
        const char* name;
        bytes spacing;
        // The row where the second band starts, in steps of 1/216 inch: ESC 3 n gives n rows, and
        // 1/6 inch gives 216 / 6 = 36.
        int band2_top;
    };
    const spacing_case cases[] = {
        {"default 1/6 inch", {}, 36},
        {"ESC 3 24", {0x1B, 0x33, 24}, 24},
        {"ESC 3 1", {0x1B, 0x33, 1}, 1},
        {"ESC 3 then ESC 2", {0x1B, 0x33, 24, 0x1B, 0x32}, 36},
    };
    for (const auto& c : cases) {
        const bytes band = bit_image(3, {0x80});
        const auto r = run(c.spacing + band + bytes{0x0D, 0x0A} + band);
        ASSERT_TRUE(r.res.ok) << c.name;
        const page& p = r.pages.at(0);
        EXPECT_TRUE(p.dot(60, 0)) << c.name;
        EXPECT_TRUE(p.dot(60, c.band2_top)) << c.name;
        EXPECT_TRUE(p.dot(60, c.band2_top + 2)) << c.name;
        EXPECT_FALSE(p.dot(60, c.band2_top + 3)) << c.name;
        // With a spacing of 1 the second dot covers rows 1 to 3 and overlaps the first, so there
        // is no gap at row 3 to check.
        if (c.band2_top > 3) {
            EXPECT_FALSE(p.dot(60, 3)) << c.name << ": the gap between the bands";
        }
    }
}

TEST(Escp, CarriageReturnGoesBackAndLineFeedAlsoReturns) {
    // Three short bands at 60 dpi, 4 pixels a column. CR is sent without LF, so the second band
    // overprints the same rows; LF is sent without CR, so the third shows whether LF alone
    // returns. If it did not, the last dot would fall at 60 + 8, not 60 + 4.
    const bytes stream = bytes{0x1B, 0x33, 24} + bit_image(0, {0, 0, 0x80}) + bytes{0x0D} +
                         bit_image(0, {0x01}) + bytes{0x0A} + bit_image(0, {0, 0x80});
    const auto r = run(stream);
    ASSERT_TRUE(r.res.ok);
    const page& p = r.pages.at(0);
    EXPECT_TRUE(p.dot(60 + 8, 0)) << "third column at 60 dpi";
    EXPECT_TRUE(p.dot(60, 21)) << "after CR, the first column again";
    EXPECT_TRUE(p.dot(60 + 4, 24)) << "after LF, the next line from its left";
}

TEST(Escp, FormFeedsMakePagesAndDataAfterTheLastMakesOneMore) {
    const bytes band = bit_image(4, {0xFF});
    struct page_case {
        const char* name;
        bytes stream;
        // A form feed closes a page even if nothing was printed on it, and the end of the stream
        // closes a page only if there is data after the last form feed. So "band" and "band FF"
        // both make one page, and an empty stream none.
        std::size_t pages;
    };
    const page_case cases[] = {
        {"empty stream", {}, 0},
        {"one band, no FF", band, 1},
        {"band FF", band + bytes{0x0C}, 1},
        {"band FF band", band + bytes{0x0C} + band, 2},
        {"band FF band FF", band + bytes{0x0C} + band + bytes{0x0C}, 2},
        {"FF alone", {0x0C}, 1},
    };
    for (const auto& c : cases) {
        const auto r = run(c.stream);
        ASSERT_TRUE(r.res.ok) << c.name;
        ASSERT_EQ(r.pages.size(), c.pages) << c.name;
        EXPECT_EQ(r.res.pages, static_cast<int>(c.pages)) << c.name;
        for (std::size_t i = 0; i < r.pages.size(); ++i)
            EXPECT_EQ(r.pages[i].number, static_cast<int>(i + 1)) << c.name;
    }
    // The second page starts at its top again.
    const auto r = run(bytes{0x1B, 0x33, 24} + band + bytes{0x0D, 0x0A} + band + bytes{0x0C} +
                       band + bytes{0x0C});
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_TRUE(r.pages[0].dot(60, 24));
    EXPECT_TRUE(r.pages[1].dot(60, 0));
    EXPECT_FALSE(r.pages[1].dot(60, 24));
}

TEST(Escp, PaperRunningPastElevenInchesGoesOnOnTheNextSheet) {
    // 100 bands at 24/216 inch are 2400 rows: band 99 starts at row 2376 = the next sheet's 0.
    bytes stream = {0x1B, 0x33, 24};
    // Each band is followed by CR LF, the last one too; that final line feed must not open a third
    // page.
    for (int i = 0; i < 100; ++i) stream = stream + bit_image(4, {0x80}) + bytes{0x0D, 0x0A};
    const auto r = run(stream);
    ASSERT_TRUE(r.res.ok);
    ASSERT_EQ(r.pages.size(), 2u);
    // Band 98 starts at row 2352, and its 24 rows end at 2375, the last row of an 11-inch sheet
    // (11 * 216 = 2376 rows).
    EXPECT_TRUE(r.pages[0].dot(60, 98 * 24));
    EXPECT_TRUE(r.pages[1].dot(60, 0));
    // One dot, so just band 99 is on the second sheet and nothing was printed twice across the
    // break.
    EXPECT_EQ(ink_count(r.pages[1]), 9);
}

TEST(Escp, UnsupportedSequencesStopWithTheirOffset) {
    const bytes band = bit_image(4, {0xFF});
    struct bad_case {
        const char* name;
        bytes stream;
        // Where the refused byte or sequence starts, counted from 0, not where reading stopped.
        // The band in front takes 5 + 1 = 6 bytes, hence offset 6; the ESC L cut short is reported
        // at 2, though its data runs out later.
        std::size_t offset;
        const char* words;
    };
    const bad_case cases[] = {
        {"printable text", band + bytes{'A'}, 6, "unsupported byte 41h"},
        {"ESC @", bytes{0x1B, 0x33, 0x18, 0x1B, 0x40}, 3, "unsupported sequence 1B 40"},
        {"ESC * mode 7", band + bytes{0x1B, 0x2A, 0x07, 1, 0, 0xFF}, 6, "1B 2A 07"},
        {"NUL", bytes{0x0D, 0x00}, 1, "unsupported byte 00h"},
        {"ESC L cut short", bytes{0x0D, 0x0A} + bytes{0x1B, 0x4C, 0x10, 0x00, 1, 2}, 2,
         "cut short"},
        {"ESC at the end", bytes{0x0A, 0x1B}, 1, "cut short"},
        {"ESC 3 without n", bytes{0x1B, 0x33}, 0, "cut short"},
    };
    for (const auto& c : cases) {
        const auto r = run(c.stream);
        EXPECT_FALSE(r.res.ok) << c.name;
        ASSERT_EQ(r.res.errors.size(), 1u) << c.name;
        EXPECT_EQ(r.res.errors[0].offset, c.offset) << c.name;
        EXPECT_NE(r.res.errors[0].text.find(c.words), std::string::npos)
            << c.name << ": " << r.res.errors[0].text;
        // Some of these streams have a good band before the error, and still the page callback
        // must not be reached.
        EXPECT_TRUE(r.pages.empty()) << c.name << ": no page of a stream not understood";
    }
    EXPECT_EQ(to_string({255, "x"}), "offset 255 (0xFF): x");
}

TEST(Escp, DotsBeyondTheLineAreLeftOutWithAWarning) {
    // 1000 columns at 120 dpi: the last 40 lie beyond the 8-inch line.
    const auto r = run(bit_image(1, repeat(0x80, 1000)));
    ASSERT_TRUE(r.res.ok);
    // One warning for the whole bit image, at the offset of its command, not one for each of the
    // 40 columns dropped.
    ASSERT_EQ(r.res.warnings.size(), 1u);
    EXPECT_EQ(r.res.warnings[0].offset, 0u);
    const auto xs = inked_columns(r.pages.at(0), 0);
    EXPECT_EQ(xs.back(), 60 + 1920 - 1);
    // The line is inked without a gap: 960 columns of 2 pixels.
    EXPECT_EQ(xs.size(), 1920u);
}

TEST(Escp, PngPageIsOneBitGreyWithDotsBlack) {
    const auto r = run(bit_image(4, {0x80, 0, 0xFF}));
    ASSERT_EQ(r.pages.size(), 1u);
    // The process id in the name keeps test programs running at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("tarvik_escp_" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(write_png(r.pages[0], path.string()));
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_stdio(&image, f));
    EXPECT_EQ(image.width, static_cast<png_uint_32>(page_width));
    EXPECT_EQ(image.height, static_cast<png_uint_32>(page_height));
    // Asking libpng for 8-bit grey, after the header is read and before the pixels are, makes it
    // expand the image to one byte per pixel. The indexing below, y * page_width + x, depends on
    // that.
    image.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> px(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
    std::fclose(f);
    std::filesystem::remove(path);
    const auto at = [&](int x, int y) { return px[static_cast<std::size_t>(y) * page_width + x]; };
    EXPECT_EQ(at(60, 0), 0);
    EXPECT_EQ(at(62, 2), 0);
    EXPECT_EQ(at(63, 0), 255);
    // Column 2 starts at 60 + 2 * 3 = 66, and row 23 is the last row of its bottom needle. Pixel
    // 63 above belongs to the empty column 1.
    EXPECT_EQ(at(66, 23), 0);
    EXPECT_EQ(at(60, 3), 255);
    EXPECT_EQ(at(0, 0), 255);
    EXPECT_FALSE(write_png(r.pages[0], "/nonexistent-dir/p.png"));
}

// A stream read a chunk at a time renders as the whole one, whatever the chunks' size (a
// sequence split between two chunks included), read once or checked first.
TEST(Escp, AStreamReadInChunksRendersAsTheWholeStream) {
    // 700 columns at 80 dpi are 60 more than a line holds, so dots past the line are covered as
    // well; they give no error. The last band has no form feed after it and makes the second page.
    const bytes stream = bit_image(4, repeat(0xA5, 700)) + bytes{0x1B, 0x33, 24, 0x0D, 0x0A} +
                         bit_image(-1, {0xFF, 0x81}) + bytes{0x0C} + bit_image(6, {0x18});
    const rendered whole = run(stream);
    ASSERT_TRUE(whole.res.ok);
    ASSERT_EQ(whole.pages.size(), 2u);
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}})
        for (const bool check_first : {true, false}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk) + (check_first ? ", checked" : ""));
            int opened = 0;
            std::vector<page> pages;
            const result res = render(
                [&] {
                    // The source is opened once per pass, so the count shows how often the stream
                    // was read: twice with the check first, once without.
                    ++opened;
                    // Each reader owns its position, starting at 0, so a second pass reads the
                    // stream from the beginning again.
                    return byte_reader(
                        [&, at = std::size_t{0}](std::uint8_t* buf, std::size_t max) mutable {
                            // The smallest of the room in the buffer, the chunk size and what is
                            // left. At the end this is 0, which tells render that the stream is
                            // over.
                            const std::size_t n = std::min({max, chunk, stream.size() - at});
                            std::copy_n(stream.data() + at, n, buf);
                            at += n;
                            return n;
                        });
                },
                [&](const page& p) {
                    pages.push_back(p);
                    return true;
                },
                check_first);
            EXPECT_TRUE(res.ok);
            EXPECT_EQ(opened, check_first ? 2 : 1);
            ASSERT_EQ(pages.size(), whole.pages.size());
            for (std::size_t i = 0; i < pages.size(); ++i)
                EXPECT_TRUE(pages[i].ink == whole.pages[i].ink) << "page " << i + 1;
        }
    // A bit image cut short between two chunks is an error at its start.
    const bytes cut = bit_image(4, repeat(0xFF, 10));
    int calls = 0;
    const result res = render(
        [&] {
            return byte_reader([&, at = std::size_t{0}](std::uint8_t* buf, std::size_t) mutable {
                // The full command is 5 + 10 = 15 bytes, but the reader ends after 8: the header
                // and 3 of the 10 columns promised.
                const std::size_t n = at < 8 ? 1 : 0;
                if (n) buf[0] = cut[at++];
                return n;
            });
        },
        [&](const page&) { return ++calls, true; }, true);
    EXPECT_FALSE(res.ok);
    ASSERT_EQ(res.errors.size(), 1u);
    EXPECT_EQ(res.errors[0].offset, 0u);
    // The checking pass meets the error before any page is handed out.
    EXPECT_EQ(calls, 0);
}

// The command: pages named by the prefix, exit status and message for a stream it refuses.
class EscpCommand : public ::testing::Test {
protected:
    // Set up before SetUp runs, one directory per process; TearDown deletes it with all that the
    // tool wrote there.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tarvik_escp_cli_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void write(const char* name, const bytes& b) {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the tool is started on it.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    int run_tool(const std::string& args) {
        // Runs the tool from the test's directory, so that relative input names and the pages it
        // writes stay there. args is not quoted as a whole, so the shell splits it into options
        // and names. stderr.txt is written anew on each run. The result is the exit status, or -1
        // if the shell did not exit normally.
        const std::string cmd =
            "cd '" + dir.string() + "' && '" TARVIK_ESCP_EXE "' " + args + " 2>stderr.txt";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The file's bytes come through a pipe (standard input).
    int run_tool_piped(const std::string& file) {
        // The status of a shell pipeline is that of its last command, so this returns the tool's
        // status and not cat's.
        const std::string cmd = "cd '" + dir.string() + "' && cat '" + file +
                                "' | '" TARVIK_ESCP_EXE "' /dev/stdin 2>stderr.txt";
        const int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string stderr_text() {
        std::ifstream in(dir / "stderr.txt");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(EscpCommand, WritesOnePngPerPageUnderThePrefix) {
    const bytes band = bit_image(4, {0xFF});
    write("two.prn", band + bytes{0x0C} + band + bytes{0x0C});
    EXPECT_EQ(run_tool("two.prn"), 0) << stderr_text();
    EXPECT_TRUE(std::filesystem::exists(dir / "OUT-1.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "OUT-2.png"));
    // The form feed at the end of the stream closes page 2 and opens no third.
    EXPECT_FALSE(std::filesystem::exists(dir / "OUT-3.png"));
    EXPECT_EQ(run_tool("-o shot two.prn"), 0) << stderr_text();
    EXPECT_TRUE(std::filesystem::exists(dir / "shot-2.png"));
}

TEST_F(EscpCommand, RefusesWhatItDoesNotUnderstand) {
    write("bad.prn", bit_image(4, {0xFF}) + bytes{0x0C, 0x1B, 0x40});
    EXPECT_EQ(run_tool("bad.prn"), 1);
    EXPECT_NE(stderr_text().find("offset 7 (0x07): unsupported sequence 1B 40"), std::string::npos)
        << stderr_text();
    // Page 1 was complete at its form feed, at offset 6, but the sequence refused at offset 7
    // keeps it from being written.
    EXPECT_FALSE(std::filesystem::exists(dir / "OUT-1.png"));
    EXPECT_EQ(run_tool("missing.prn"), 1);
    EXPECT_NE(stderr_text().find("missing.prn"), std::string::npos);
    // Status 2 is for a wrong command line, 1 for an input that cannot be read or understood.
    EXPECT_EQ(run_tool(""), 2) << "no file";
    EXPECT_EQ(run_tool("-o"), 2);
}

// Inputs with no end or no bytes: an endless device ends at its first byte it does not
// understand (read a chunk at a time, not whole), a directory is refused, each in one line
// naming the input, status 1; a pipe is rendered in one pass.
TEST_F(EscpCommand, EndlessDevicesDirectoriesAndPipes) {
    struct special_case {
        const char* input;
        bool piped; // the input's bytes come through a pipe, which cannot be read twice
        int status;
        const char* error; // the whole of standard error
        int pages;
    };
    const bytes band = bit_image(4, {0xFF});
    write("two.prn", band + bytes{0x0C} + band + bytes{0x0C});
    const special_case cases[] = {
        {"/dev/zero", false, 1, "tarvik-escp: /dev/zero: offset 0 (0x00): unsupported byte 00h\n",
         0},
        {".", false, 1, "tarvik-escp: .: Is a directory\n", 0},
        {"two.prn", true, 0, "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // The cases share one directory, so pages left by an earlier case would be taken for
        // output of this one.
        std::filesystem::remove(dir / "OUT-1.png");
        std::filesystem::remove(dir / "OUT-2.png");
        EXPECT_EQ(c.piped ? run_tool_piped(c.input) : run_tool(c.input), c.status);
        // The whole text is compared, so a second message line or a missing newline fails, and the
        // piped run must print nothing.
        EXPECT_EQ(stderr_text(), c.error);
        EXPECT_EQ(std::filesystem::exists(dir / "OUT-1.png"), c.pages >= 1);
        EXPECT_EQ(std::filesystem::exists(dir / "OUT-2.png"), c.pages >= 2);
    }
}

} // namespace
} // namespace tarvik::escp
