// The README's wiring table ("Connecting signals") checked against the program: every row
// names the line of a PC parallel port's DB-25 pin as the connector has it, and a level
// fed at that pin of the simulated port shows on the row's trace, in each sampling width
// the row lists, and nowhere else.
//
// Feeding a pin: the simulated port's signal source drives its lines by register bit
// (source bit b: control bit b for b = 0..3, status bit b for b = 4..7, data bit b - 8 for
// b = 8..15, each as the level at the pin), so the test goes from pin to line through the
// connector's own table below, and from line to source bit through the register layout.
// Reading a trace: the whole program runs headless, captures with R and writes a
// screenshot; the rows' low and high levels are found from two 16-bit captures of all
// lines low and all lines high.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../scenarios/scenario.h"

namespace tarvik::test {
namespace {

// --- The connector ------------------------------------------------------------------------
enum class reg { control, status, data };
struct connector_pin {
    int pin;
    const char* line;
    reg r;
    int bit;
    bool inverted; // the register holds the complement of the pin
};
// A PC parallel port's DB-25 input lines, as every port has them (pin 15, ERROR at status
// bit 3, exists but is not sampled).
constexpr std::array<connector_pin, 16> connector{{
    {1, "STROBE", reg::control, 0, true},
    {14, "AUTO FEED", reg::control, 1, true},
    {16, "INIT", reg::control, 2, false},
    {17, "SELECT IN", reg::control, 3, true},
    {13, "SELECT", reg::status, 4, false},
    {12, "PAPER END", reg::status, 5, false},
    {10, "ACK", reg::status, 6, false},
    {11, "BUSY", reg::status, 7, true},
    {2, "D0", reg::data, 0, false},
    {3, "D1", reg::data, 1, false},
    {4, "D2", reg::data, 2, false},
    {5, "D3", reg::data, 3, false},
    {6, "D4", reg::data, 4, false},
    {7, "D5", reg::data, 5, false},
    {8, "D6", reg::data, 6, false},
    {9, "D7", reg::data, 7, false},
}};

const connector_pin* pin_info(int pin) {
    for (const auto& p : connector)
        if (p.pin == pin) return &p;
    return nullptr;
}

// The simulated port's source bit that drives a line.
int source_bit(const connector_pin& p) {
    return p.r == reg::data ? 8 + p.bit : p.bit;
}

const char* reg_name(reg r) {
    switch (r) {
    case reg::control: return "control";
    case reg::status: return "status";
    case reg::data: return "data";
    }
    return "";
}

// --- The README's table -------------------------------------------------------------------
constexpr int width_count = 4; // width_mode 1..4: 4 bit, 8 bit, Bi-di, 16 bit
constexpr std::array<const char*, width_count> width_names{"4 bit", "8 bit", "Bi-di", "16 bit"};

struct wiring_row {
    int signal = -1;
    int pin = -1;
    std::string line;
    std::string register_bit;
    std::array<bool, width_count> in_width{};
};

std::vector<std::string> cells_of(const std::string& text) {
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < text.size(); ++i) { // text starts with '|'
        if (text[i] == '|') {
            const auto first = cell.find_first_not_of(' ');
            const auto last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
            cell.clear();
        } else {
            cell += text[i];
        }
    }
    return cells;
}

// The numbered rows of the table under "## Connecting signals".
std::vector<wiring_row> readme_wiring() {
    std::ifstream f(TARVIK_SOURCE_DIR "/README.md");
    std::vector<wiring_row> rows;
    std::string text;
    bool in_section = false;
    while (std::getline(f, text)) {
        if (text.rfind("## ", 0) == 0) in_section = text == "## Connecting signals";
        if (!in_section || text.size() < 2 || text[0] != '|') continue;
        const auto cells = cells_of(text);
        if (cells.size() != 4 + width_count || cells[0].empty() ||
            cells[0].find_first_not_of("0123456789") != std::string::npos)
            continue;
        wiring_row row;
        row.signal = std::stoi(cells[0]);
        row.pin = std::stoi(cells[1]);
        row.line = cells[2];
        row.register_bit = cells[3];
        for (int w = 0; w < width_count; ++w) row.in_width[w] = cells[4 + w] == "yes";
        rows.push_back(row);
    }
    return rows;
}

// --- Running the program --------------------------------------------------------------------
enum class level { none, low, high, unclear };

// A capture of `word` on the simulated port (source bit k = word bit k) in width_mode
// `width` (1..4), at the FAST timebase; the screen after it.
screenshot capture_screen(int width, unsigned word) {
    scenario s;
    s.write_file("TARVIK.CFG", "timebase = 1\r\nwidth_mode = " + std::to_string(width) + "\r\n");
    char source[32];
    std::snprintf(source, sizeof source, "--source=static:%04X", word & 0xFFFF);
    const run_result r = s.run("idle\nkey R\nidle\nshot screen.png\nkey Esc\n", {source});
    EXPECT_EQ(r.status, 0) << r.err;
    return s.shot("screen.png");
}

// Where the sixteen rows draw their two levels, found in one column of the data area.
struct trace_rows {
    int x = 0;
    std::array<int, 16> low_y{};
    std::array<int, 16> high_y{};
    std::uint8_t low_colour = 0, high_colour = 0, background = 0;

    level at(const screenshot& shot, int row) const {
        const bool low = shot.at(x, low_y[row]) == low_colour;
        const bool high = shot.at(x, high_y[row]) == high_colour;
        const bool low_clear = shot.at(x, low_y[row]) == background;
        const bool high_clear = shot.at(x, high_y[row]) == background;
        if (low && high_clear) return level::low;
        if (high && low_clear) return level::high;
        if (low_clear && high_clear) return level::none;
        return level::unclear;
    }
};

// Two 16-bit captures, every line low and every line high: the pixels of a column that
// differ between them are the 16 low levels and the 16 high levels, top to bottom.
std::optional<trace_rows> find_rows() {
    const screenshot all_low = capture_screen(4, 0x0000);
    const screenshot all_high = capture_screen(4, 0xFFFF);
    if (all_low.width == 0 || all_high.width != all_low.width) return std::nullopt;
    trace_rows rows;
    rows.x = all_low.width * 9 / 16; // right of the cursors, which stand at the start
    std::vector<int> changed;
    for (int y = 0; y < all_low.height; ++y)
        if (all_low.at(rows.x, y) != all_high.at(rows.x, y)) changed.push_back(y);
    if (changed.size() != 32) return std::nullopt;
    for (int row = 0; row < 16; ++row) {
        rows.high_y[row] = changed[2 * row];
        rows.low_y[row] = changed[2 * row + 1];
    }
    rows.low_colour = all_low.at(rows.x, rows.low_y[0]);
    rows.high_colour = all_high.at(rows.x, rows.high_y[0]);
    rows.background = all_low.at(rows.x, rows.high_y[0]);
    return rows;
}

std::string describe(const std::vector<level>& levels) {
    std::string text;
    for (auto l : levels)
        text += l == level::none ? '.' : l == level::low ? '0' : l == level::high ? '1' : '?';
    return text;
}

class readme_wiring_table : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        rows_ = readme_wiring();
        screen_ = find_rows();
    }
    static std::vector<wiring_row> rows_;
    static std::optional<trace_rows> screen_;
};
std::vector<wiring_row> readme_wiring_table::rows_;
std::optional<trace_rows> readme_wiring_table::screen_;

TEST_F(readme_wiring_table, names_each_signal_once_with_its_pin_line_and_register_bit) {
    ASSERT_EQ(rows_.size(), 16u) << "the README's table under \"## Connecting signals\"";
    std::set<int> signals, pins;
    for (const auto& row : rows_) {
        SCOPED_TRACE("signal " + std::to_string(row.signal));
        signals.insert(row.signal);
        pins.insert(row.pin);
        const connector_pin* p = pin_info(row.pin);
        ASSERT_NE(p, nullptr) << "pin " << row.pin << " is no input line of the port";
        EXPECT_EQ(row.line, p->line);
        std::string expected = std::string(reg_name(p->r)) + " " + std::to_string(p->bit);
        if (p->inverted) expected += ", inverted";
        EXPECT_EQ(row.register_bit, expected);
        // Each width reads its own registers.
        const bool control = p->r == reg::control, status = p->r == reg::status;
        EXPECT_EQ(row.in_width[0], control);
        EXPECT_EQ(row.in_width[1], control || status);
        EXPECT_EQ(row.in_width[2], p->r == reg::data);
        EXPECT_TRUE(row.in_width[3]);
    }
    EXPECT_EQ(signals.size(), 16u);
    EXPECT_EQ(pins.size(), 16u);
    EXPECT_EQ(*signals.begin(), 0);
    EXPECT_EQ(*signals.rbegin(), 15);
}

// For each width: a pin held low while every other pin is high, then high while every
// other is low. The row's trace shows the pin's level, the other traces of the width the
// others', and the traces of signals the width does not read are not drawn.
class wiring_in_width : public readme_wiring_table, public ::testing::WithParamInterface<int> {};

TEST_P(wiring_in_width, a_pin_shows_on_its_trace_at_its_level) {
    const int width = GetParam();
    ASSERT_TRUE(screen_.has_value()) << "no trace rows found on the 16-bit screen";
    ASSERT_EQ(rows_.size(), 16u);
    for (const auto& row : rows_) {
        if (!row.in_width[width - 1]) continue;
        const connector_pin* p = pin_info(row.pin);
        ASSERT_NE(p, nullptr);
        for (const bool pin_high : {false, true}) {
            const unsigned one = 1u << source_bit(*p);
            const unsigned word = pin_high ? one : 0xFFFFu & ~one;
            const screenshot shot = capture_screen(width, word);
            ASSERT_GT(shot.width, screen_->x);
            std::vector<level> seen(16), expected(16, level::none);
            for (int trace = 0; trace < 16; ++trace) seen[trace] = screen_->at(shot, trace);
            for (const auto& other : rows_) {
                if (!other.in_width[width - 1]) continue;
                const bool is_fed = other.pin == row.pin;
                expected[other.signal] = is_fed == pin_high ? level::high : level::low;
            }
            EXPECT_EQ(describe(seen), describe(expected))
                << width_names[width - 1] << ": pin " << row.pin << " (" << row.line << ") "
                << (pin_high ? "high" : "low") << ", the others " << (pin_high ? "low" : "high")
                << "; traces 0..15 (. not drawn)";
        }
    }
}

std::string width_test_name(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"", "four_bit", "eight_bit", "bidi", "sixteen_bit"};
    return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(packaging, wiring_in_width, ::testing::Values(1, 2, 3, 4),
                         width_test_name);

} // namespace
} // namespace tarvik::test
