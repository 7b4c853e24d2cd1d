// Every format of the table, walked the same way: what it writes reads back (as far as the
// format keeps it), the datasets it cannot write are refused with a reason, and bad bytes
// are refused by its reader. A module added to the table is covered here without a line
// of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "files/formats/dat.h"
#include "files/formats/formats.h"

namespace tarvik::formats {
namespace {

dataset sample(int scope_mode, int timebase, double clk, std::uint16_t trigger, unsigned seed) {
    dataset d;
    d.scope_mode = scope_mode;
    d.timebase = timebase;
    d.clk = clk;
    d.trigger_point = trigger;
    std::uint32_t x = seed;
    std::uint16_t w = static_cast<std::uint16_t>(seed);
    for (auto& word : d.words) {
        x = x * 1664525u + 1013904223u;
        if ((x >> 28) < 5) w = static_cast<std::uint16_t>(w ^ (1u << ((x >> 16) % 16)));
        word = w;
    }
    d.words.back() = static_cast<std::uint16_t>(~d.words[dataset_words - 2]);
    for (int k = 0; k < 16; ++k)
        d.names[static_cast<std::size_t>(k)] =
            "sig" + std::to_string(k) + "_" + std::to_string(seed);
    return d;
}

std::uint16_t capture_mask(int scope_mode) {
    std::uint16_t m = 0;
    for (const auto& s : capture_signals(scope_mode))
        m = static_cast<std::uint16_t>(m | (1u << s.bit));
    return m;
}

// What must have come back of `sent` in `got`, by what the module keeps.
void expect_kept(const format_module& m, const dataset& sent, const dataset& got) {
    switch (m.kept) {
    case keeps::words: EXPECT_TRUE(got.words == sent.words); break;
    case keeps::capture_words: {
        const std::uint16_t mask = capture_mask(sent.scope_mode);
        for (int n = 0; n < dataset_words; ++n)
            ASSERT_EQ(got.words[static_cast<std::size_t>(n)],
                      sent.words[static_cast<std::size_t>(n)] & mask)
                << "sample " << n;
        break;
    }
    case keeps::settings:
        EXPECT_EQ(got.names, sent.names);
        EXPECT_EQ(got.scope_mode, sent.scope_mode);
        EXPECT_EQ(got.timebase, sent.timebase);
        EXPECT_DOUBLE_EQ(got.clk, sent.clk);
        EXPECT_EQ(got.trigger_point, sent.trigger_point);
        break;
    }
}

TEST(format_table, every_module_is_named_once_and_found) {
    std::set<std::string> ids;
    for (const auto& m : format_modules) {
        SCOPED_TRACE(m.id);
        EXPECT_TRUE(ids.insert(m.id).second);
        EXPECT_EQ(find_format(m.id), &m);
        EXPECT_NE(m.write, nullptr);
        EXPECT_NE(std::string(m.description), "");
    }
    EXPECT_EQ(find_format("wav"), nullptr);
}

TEST(format_table, what_a_module_writes_reads_back) {
    const dataset cases[] = {
        sample(3, 2, 0.0, 8192, 1),   // 16 bit at 50 us, trigger in the middle
        sample(2, 6, 0.0, 0, 2),      // bidirectional at 1 ms: bits 0..7 carry signals 8..15
        sample(0, 1, 0.84, 16384, 3), // 4 bit at FAST
        sample(9, 4, 0.0, 77, 4),     // the card's scope at 200 us
    };
    for (const auto& m : format_modules) {
        for (const auto& d : cases) {
            SCOPED_TRACE(std::string(m.id) + " scope_mode " + std::to_string(d.scope_mode));
            std::string problem;
            const auto bytes = m.write(d, problem);
            ASSERT_TRUE(bytes.has_value()) << problem;
            std::string again_problem;
            EXPECT_EQ(m.write(d, again_problem), bytes) << "the same dataset, the same bytes";
            if (m.read == nullptr) continue;
            // Read over a dataset that differs in everything the file may hold, except what
            // says how to read the words (a dump has no capture mode of its own).
            dataset back = sample(d.scope_mode, d.timebase, d.clk, 5, 99);
            if (m.kept == keeps::settings) {
                back.scope_mode = (d.scope_mode + 1) % 10;
                back.timebase = d.timebase % 6 + 1;
                back.clk = 7.5;
            }
            ASSERT_TRUE(m.read(*bytes, back, problem)) << problem;
            expect_kept(m, d, back);
        }
    }
}

TEST(format_table, datasets_without_a_capture_mode_or_period_are_refused_where_it_matters) {
    const dataset unwritable[] = {
        sample(11, 2, 0.0, 0, 5), // no capture mode
        sample(3, 7, 0.0, 0, 6),  // a timebase code without a period
        sample(3, 1, 0.0, 0, 7),  // FAST without its period
    };
    for (const auto& m : format_modules) {
        for (const auto& d : unwritable) {
            SCOPED_TRACE(std::string(m.id) + " scope_mode " + std::to_string(d.scope_mode) +
                         " timebase " + std::to_string(d.timebase));
            std::string problem;
            const auto bytes = m.write(d, problem);
            if (m.kept == keeps::capture_words) {
                // A format that times the samples needs the mode and the period.
                EXPECT_FALSE(bytes.has_value());
                EXPECT_FALSE(problem.empty());
            } else {
                // The program's own files keep whatever the program holds.
                EXPECT_TRUE(bytes.has_value()) << problem;
            }
        }
    }
}

TEST(format_table, readers_refuse_bytes_that_are_no_such_file) {
    struct row {
        const char* id;
        std::string bytes;
        bool accepted;
    };
    const std::string whole_dat(dat_bytes, '\x5A');
    const std::vector<row> rows = {
        {"dat", "", false},
        {"dat", whole_dat.substr(0, dat_bytes - 1), false}, // one byte short
        {"dat", whole_dat + "x", true},                     // a longer file holds them all
        {"cfg", "", true},                                  // keys absent: nothing set
        {"cfg", std::string("\0\xFF garbage =\r\n", 14), true},
        {"vcd", "", false},
        {"vcd", "$var wire 1 ! a $end\n", false}, // no $enddefinitions
        {"vcd", "$var wire 1 ! a $end $enddefinitions $end #0 1?\n", false},
        {"vcd", "$enddefinitions $end #5 #3\n", false}, // time going backwards
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.id) + " " + std::to_string(r.bytes.size()) + " bytes");
        const format_module* m = find_format(r.id);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->read, nullptr);
        const dataset before = sample(3, 2, 0.0, 100, 8);
        dataset d = before;
        std::string problem;
        EXPECT_EQ(m->read(r.bytes, d, problem), r.accepted) << problem;
        if (!r.accepted) {
            EXPECT_FALSE(problem.empty());
        }
        if (std::string(r.id) == "cfg") expect_kept(*m, before, d); // nothing set
    }
}

} // namespace
} // namespace tarvik::formats
