// The configuration text as a module: the key table that drives both directions, every
// value back from what is written, and what the reader reports for the program's side to
// act on (the ports to test, the pan step of the zoom line).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "files/formats/config_text.h"

namespace tarvik::formats {
namespace {

// With a card both ports are 0x300, without one the printer port is 0x278, so the two cases differ
// in which port line is written and in its value.
config_values sample_values(bool card) {
    config_values v;
    v.banner = "Banner v9";
    v.design_name = "RUN7";
    v.store_time = 6;
    v.scope_mode = 9;
    v.timebase = 5;
    v.trigger_word = 0xBEEF;
    v.trigger_mask = 0x0F0F;
    v.x_cursor = 321;
    v.y_cursor = 654;
    v.trigger_point = 16000;
    v.x_offset = 12345;
    v.signals_per_screen = 9;
    v.zoom = 6;
    v.width_mode = 3;
    v.zr16 = card;
    v.zr16_port = 0x300;
    v.prt_port = card ? 0x300 : 0x278;
    v.clk = 3.25;
    for (int k = 0; k < 16; ++k) v.names[static_cast<std::size_t>(k)] = "n" + std::to_string(k);
    return v;
}

// Leaves out banner and zr16: the caller handles the first itself and sets the second before
// reading. The checks do not stop at the first difference, so one run shows each field that was
// lost.
void expect_same(const config_values& a, const config_values& b) {
    EXPECT_EQ(a.design_name, b.design_name);
    EXPECT_EQ(a.store_time, b.store_time);
    EXPECT_EQ(a.scope_mode, b.scope_mode);
    EXPECT_EQ(a.timebase, b.timebase);
    EXPECT_EQ(a.trigger_word, b.trigger_word);
    EXPECT_EQ(a.trigger_mask, b.trigger_mask);
    EXPECT_EQ(a.x_cursor, b.x_cursor);
    EXPECT_EQ(a.y_cursor, b.y_cursor);
    EXPECT_EQ(a.trigger_point, b.trigger_point);
    EXPECT_EQ(a.x_offset, b.x_offset);
    EXPECT_EQ(a.signals_per_screen, b.signals_per_screen);
    EXPECT_EQ(a.zoom, b.zoom);
    EXPECT_EQ(a.width_mode, b.width_mode);
    EXPECT_EQ(a.zr16_port, b.zr16_port);
    EXPECT_EQ(a.prt_port, b.prt_port);
    EXPECT_DOUBLE_EQ(a.clk, b.clk);
    EXPECT_EQ(a.names, b.names);
}

TEST(config_text, key_table_fills_lines_2_to_16_once) {
    std::set<int> lines;
    std::set<std::string> keys;
    int port_lines = 0;
    for (const auto& k : config_keys) {
        SCOPED_TRACE(k.key);
        EXPECT_TRUE(keys.insert(k.key).second);
        EXPECT_GE(k.line, 2);
        EXPECT_LE(k.line, 16);
        if (k.line == 15)
            ++port_lines; // prt_port or zr16_port, by the card
        else
            EXPECT_TRUE(lines.insert(k.line).second);
    }
    EXPECT_EQ(port_lines, 2);
    EXPECT_EQ(lines.size(), 14u);
}

TEST(config_text, every_value_comes_back_from_the_written_text) {
    for (const bool card : {false, true}) {
        SCOPED_TRACE(card ? "card" : "no card");
        const config_values sent = sample_values(card);
        const std::string text = write_config(sent);
        std::size_t ends = 0;
        // Counts the \r\n pairs, so a line that ends in a bare \n makes the total fall short of
        // config_lines.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) ends += text.compare(i, 2, "\r\n") == 0;
        EXPECT_EQ(ends, static_cast<std::size_t>(config_lines));
        // rfind from position 0 can match only at the very start, so this checks that the banner
        // is the first line.
        EXPECT_EQ(text.rfind("Banner v9\r\n", 0), 0u);
        EXPECT_NE(text.find(card ? "\r\nzr16_port = 0300H\r\n" : "\r\nprt_port = 0278H\r\n"),
                  std::string::npos);

        // The text holds just one of the two port lines, so the other port cannot come back from
        // it. Both ports and the card flag are therefore set before reading.
        config_values back;
        back.zr16 = card;
        back.zr16_port = sent.zr16_port;
        back.prt_port = sent.prt_port;
        // The flag marks the text as the main file; without it the design name would not be taken
        // over and expect_same would fail.
        const auto report = read_config(text, back, {true});
        expect_same(back, sent);
        EXPECT_TRUE(report.names_read);
        // Only prt_port lines are reported as ports to test, so with a card the list is empty.
        EXPECT_EQ(report.ports_read,
                  card ? std::vector<std::uint16_t>{} : std::vector<std::uint16_t>{0x278});
        EXPECT_EQ(report.zoom_signals_per_screen, std::optional<std::int16_t>{9});
        back.banner = sent.banner; // the banner is the writer's, never read
        // Writing the values again must give the same bytes, which also covers the spelling of
        // each line and not just its value.
        EXPECT_EQ(write_config(back), text);
    }
}

// The zoom report carries the trace count as it stands when the zoom line is met. With
// signals_per_screen = 4 further down it is still 16, the value a fresh config_values has; with
// that line first it is 4. A zoom of 9 reports nothing.
TEST(config_text, reader_reports) {
    struct row {
        const char* what;
        std::string text;
        std::vector<std::uint16_t> ports;
        std::optional<std::int16_t> zoom_signals;
    };
    const row rows[] = {
        {"every port line, in file order",
         "prt_port = 0278H\r\nPRT_PORT = 3bc\r\n",
         {0x278, 0x3BC},
         std::nullopt},
        {"a port line then the card's line",
         "prt_port = 0100H\r\nzr16_port = 0300H\r\n",
         {0x100},
         std::nullopt},
        {"zoom before the trace count", "zoom = 2\r\nsignals_per_screen = 4\r\n", {}, 16},
        {"trace count before the zoom", "signals_per_screen = 4\r\nzoom = 2\r\n", {}, 4},
        {"both on one line: the zoom is matched first", "zoom signals_per_screen = 4\r\n", {}, 16},
        {"zoom out of range", "zoom = 9\r\n", {}, std::nullopt},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // Fresh values for each row, so that a trace count read in one row does not show up in the
        // next.
        config_values v;
        const auto report = read_config(r.text, v, {});
        EXPECT_EQ(report.ports_read, r.ports);
        EXPECT_EQ(report.zoom_signals_per_screen, r.zoom_signals);
        EXPECT_FALSE(report.names_read);
    }
}

// Read as any other file, the text leaves the design name that was there, so "OLD" stays.
TEST(config_text, design_name_only_from_the_main_file) {
    for (const bool main_file : {false, true}) {
        config_values v;
        v.design_name = "OLD";
        read_config("design_name = NEW\r\n", v, {main_file});
        EXPECT_EQ(v.design_name, main_file ? "NEW" : "OLD");
    }
}

} // namespace
} // namespace tarvik::formats
