// The script parser: good lines give their commands, bad lines name the line and the fault.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/script.h"

namespace {

using tarvik::platform::parse_script;
using tarvik::platform::script_op;

// One script holds a sample of each accepted form, and the checks then walk the resulting commands
// in order, so c[n] is the nth line that is neither blank nor a comment.
TEST(script_parser, good_lines_give_their_commands) {
    std::string error;
    const auto s = parse_script("# a comment\n"
                                "\n"
                                "  key Esc Alt-A a ; F12   # trailing comment\n"
                                "type Hello, World #1\n"
                                "move 10 20\r\n"
                                "down left\n"
                                "up right\n"
                                "down center\n"
                                "click 639 479\n"
                                "idle\n"
                                "idle 2.5\n"
                                "wait 0\n"
                                "wait 150\n"
                                "shot out/a.png\n"
                                "type\n",
                                error);
    ASSERT_TRUE(s) << error;
    const auto& c = s->commands;
    // Fifteen lines less the comment and the blank one leave 13. This must be an ASSERT, since the
    // checks below index up to c[12].
    ASSERT_EQ(c.size(), 13u);
    EXPECT_EQ(c[0].op, script_op::key);
    EXPECT_EQ(c[0].line, 3);
    // The trailing comment adds no keys.
    ASSERT_EQ(c[0].keys.size(), 5u);
    EXPECT_EQ(c[0].keys[0].ascii, 27);
    EXPECT_EQ(c[0].keys[1].scan, 30);
    // Alt-A has no character, so only its scan code tells it apart.
    EXPECT_EQ(c[0].keys[1].ascii, 0);
    EXPECT_EQ(c[0].keys[3].ascii, ';');
    EXPECT_EQ(c[0].keys[4].scan, 0x86);
    EXPECT_EQ(c[1].op, script_op::type);
    std::string typed;
    for (auto k : c[1].keys) typed += static_cast<char>(k.ascii);
    // Unlike on the key line, the # here is text to type and starts no comment.
    EXPECT_EQ(typed, "Hello, World #1");
    EXPECT_EQ(c[2].op, script_op::move);
    EXPECT_EQ(c[2].x, 10);
    // This line ends in CR LF, and the CR must not spoil the last number.
    EXPECT_EQ(c[2].y, 20);
    EXPECT_EQ(c[3].op, script_op::down);
    EXPECT_EQ(c[3].button, tarvik::host::mouse_button::left);
    EXPECT_EQ(c[4].op, script_op::up);
    EXPECT_EQ(c[4].button, tarvik::host::mouse_button::right);
    EXPECT_EQ(c[5].button, tarvik::host::mouse_button::center);
    EXPECT_EQ(c[6].op, script_op::click);
    EXPECT_EQ(c[6].x, 639);
    EXPECT_EQ(c[7].op, script_op::idle);
    // A bare idle takes 20 seconds as its default.
    EXPECT_EQ(c[7].seconds, 20);
    EXPECT_EQ(c[8].seconds, 2.5);
    EXPECT_EQ(c[9].op, script_op::wait);
    EXPECT_EQ(c[10].ms, 150u);
    EXPECT_EQ(c[11].op, script_op::shot);
    EXPECT_EQ(c[11].file, "out/a.png");
    EXPECT_EQ(c[12].op, script_op::type);
    // A type with no text is accepted and types nothing.
    EXPECT_TRUE(c[12].keys.empty());
}

TEST(script_parser, an_empty_script_has_no_commands) {
    std::string error;
    // Success with no commands differs from failure, which returns an empty result.
    for (const char* text : {"", "\n\n", "# only a comment", "   \t  \r\n"}) {
        const auto s = parse_script(text, error);
        ASSERT_TRUE(s) << error;
        EXPECT_TRUE(s->commands.empty());
    }
}

struct bad_line {
    const char* text;
    int line;
};

// GoogleTest calls this to show a failing parameter as its script text instead of raw bytes.
void PrintTo(const bad_line& b, std::ostream* os) {
    *os << '"' << b.text << '"';
}

class bad_script : public ::testing::TestWithParam<bad_line> {};

TEST_P(bad_script, names_the_line) {
    std::string error;
    const auto s = parse_script(GetParam().text, error);
    EXPECT_FALSE(s);
    EXPECT_EQ(error.rfind("line " + std::to_string(GetParam().line) + ":", 0), 0u) << error;
}

// Some cases mirror accepted forms: wait 0 is good but idle 0 is not, and idle takes 2.5 where
// wait refuses 1.5. KEY fails because command words are case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    lines, bad_script,
    ::testing::Values(bad_line{"jump 3", 1}, bad_line{"key Esc\nKEY Esc", 2}, bad_line{"key", 1},
                      bad_line{"key Escape", 1}, bad_line{"key F13", 1}, bad_line{"move 10", 1},
                      bad_line{"move 10 20 30", 1}, bad_line{"move x 20", 1},
                      bad_line{"move 99999999 0", 1}, bad_line{"click 1.5 2", 1},
                      bad_line{"down", 1}, bad_line{"down middle", 1}, bad_line{"up left right", 1},
                      bad_line{"idle 0", 1}, bad_line{"idle -3", 1}, bad_line{"idle soon", 1},
                      bad_line{"idle 1 2", 1}, bad_line{"wait", 1}, bad_line{"wait -1", 1},
                      bad_line{"wait 1.5", 1}, bad_line{"shot", 1}, bad_line{"shot a b", 1},
                      bad_line{"\n\n# c\ntype caf\xC3\xA9", 4}, bad_line{"type a\x01", 1}));

} // namespace
