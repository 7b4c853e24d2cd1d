// The hard copy seen on paper: the byte stream rendered by tarvik-escp's renderer is the
// screen's picture at 80 dots per inch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"
#include "platform/runtime/screen.h"
#include "printing/hardcopy.h"
#include "tools/escp/escp.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

TEST(HardCopyOnPaper, IsTheScreenPictureAt80DotsPerInch) {
    platform::set_screen_available(true);
    int driver = VGA, mode = VGAHi;
    InitGraph(driver, mode, "");
    ASSERT_EQ(GraphResult(), grOk);
    // A screen of the normal colours: light grey, black frame and text, coloured marks.
    SetFillStyle(SolidFill, 7);
    Bar(0, 0, 639, 479);
    SetColor(0);
    Rectangle(5, 5, 634, 474);
    OutTextXY(40, 100, "Tarvik 0123 ~!");
    SetColor(5);
    Line(110, 300, 600, 310);
    PutPixel(639, 479, 0);
    PutPixel(0, 479, 14);

    fs::path sink = fs::temp_directory_path() /
                    ("tarvik-hardcopy-render-" + std::to_string(::getpid()) + ".prn");
    fs::remove(sink);
    platform::set_printer_sink(sink.string());
    print_screen();
    std::ifstream in(sink, std::ios::binary);
    std::vector<std::uint8_t> stream{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    fs::remove(sink);
    platform::set_printer_sink("LPT1.PRN");

    std::vector<std::uint8_t> screen(platform::screen_pixels);
    platform::copy_screen(screen.data());
    CloseGraph();

    std::vector<escp::page> pages;
    escp::result r = escp::render(stream, [&](const escp::page& p) {
        pages.push_back(p);
        return true;
    });
    ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : escp::to_string(r.errors.front()));
    EXPECT_TRUE(r.warnings.empty());
    ASSERT_EQ(pages.size(), 1u); // the form feed ends the one page

    // At 80 dpi each screen pixel is a block of 3 x 3 page pixels; the bands of 8 rows lie
    // edge to edge (24/216 inch).
    const escp::page& page = pages.front();
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const bool ink = screen[static_cast<std::size_t>(y) * 640 + x] != 0;
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx)
                    if (page.dot(escp::left_margin + 3 * x + dx, 3 * y + dy) != ink) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    // Nothing right of the 8-inch picture, nothing below the screen's last row.
    for (int y = 0; y < 3 * 488; y += 5)
        ASSERT_FALSE(page.dot(escp::left_margin + 3 * 640, y)) << "row " << y;
    for (int x = 0; x < escp::page_width; x += 3) ASSERT_FALSE(page.dot(x, 3 * 480)) << x;
}

} // namespace
} // namespace tarvik
