// Host key events as the program reads them through the BIOS key buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/runtime/crt.h"
#include "tests/test_machine.h"

namespace {

using tarvik::KeyPressed;
using tarvik::ReadKey;

// Everything the buffer holds, as ReadKey hands it out.
std::vector<int> drain() {
    // The cast keeps codes above 127 positive where char is signed: the 133 of F11 would otherwise
    // come out as -123.
    std::vector<int> codes;
    while (KeyPressed()) codes.push_back(static_cast<unsigned char>(ReadKey()));
    return codes;
}

// Pairs a name for press_key with the codes ReadKey must then give; an extended key gives 0
// followed by its own code.
struct key_case {
    const char* name;
    std::vector<int> codes;
};

// GoogleTest finds this overload by the argument's type and prints the key name instead of the raw
// bytes of the struct.
void PrintTo(const key_case& c, std::ostream* os) {
    *os << c.name;
}

class key_table : public ::testing::TestWithParam<key_case> {};

TEST_P(key_table, gives_the_read_key_sequence_of_a_pc) {
    tarvik::host::test_machine machine;
    ASSERT_TRUE(tarvik::host::press_key(GetParam().name));
    EXPECT_EQ(drain(), GetParam().codes) << GetParam().name;
}

// Control letters give their place in the alphabet, so Ctrl-Y is 25. Alt-1 to Alt-9 run from 120
// to 128 and Alt-0 follows with 129. The case of a name such as "esc" does not matter, but a
// single letter keeps its own.
INSTANTIATE_TEST_SUITE_P(
    keys, key_table,
    ::testing::Values(
        key_case{"Esc", {27}}, key_case{"Enter", {13}}, key_case{"Tab", {9}},
        key_case{"Backspace", {8}}, key_case{"Space", {32}}, key_case{"F1", {0, 59}},
        key_case{"F10", {0, 68}}, key_case{"F11", {0, 133}}, key_case{"F12", {0, 134}},
        key_case{"Shift-F1", {0, 84}}, key_case{"Up", {0, 72}}, key_case{"Down", {0, 80}},
        key_case{"Left", {0, 75}}, key_case{"Right", {0, 77}}, key_case{"Home", {0, 71}},
        key_case{"End", {0, 79}}, key_case{"PgUp", {0, 73}}, key_case{"PgDn", {0, 81}},
        key_case{"Ins", {0, 82}}, key_case{"Del", {0, 83}}, key_case{"Alt-A", {0, 30}},
        key_case{"Alt-a", {0, 30}}, key_case{"Alt-X", {0, 45}}, key_case{"Alt-1", {0, 120}},
        key_case{"Alt-9", {0, 128}}, key_case{"Alt-0", {0, 129}}, key_case{"Ctrl-C", {3}},
        key_case{"Ctrl-c", {3}}, key_case{"Ctrl-Y", {25}}, key_case{"Ctrl-E", {5}},
        key_case{"Ctrl-X", {24}}, key_case{"Ctrl-Left", {0, 115}}, key_case{"Ctrl-Right", {0, 116}},
        key_case{"a", {'a'}}, key_case{"A", {'A'}}, key_case{"Shift-a", {'A'}},
        key_case{"7", {'7'}}, key_case{";", {';'}}, key_case{":", {':'}},
        key_case{"Shift-1", {'!'}}, key_case{"esc", {27}}));

TEST(key_names, unknown_names_are_refused_and_give_nothing) {
    tarvik::host::test_machine machine;
    // The list holds modifiers with no key after them and two letters run together. The one
    // KeyPressed check after the loop covers all the names, since a code left by any of them would
    // still be waiting.
    for (const char* name : {"", "Escape", "F13", "Alt-", "Ctrl-", "Hyper-A", "ab", "\xC3\xA9"})
        EXPECT_FALSE(tarvik::host::press_key(name)) << name;
    EXPECT_FALSE(KeyPressed());
}

TEST(key_buffer, keys_come_out_in_the_order_typed_with_extended_codes_whole) {
    tarvik::host::test_machine machine;
    tarvik::host::type_text("aB");
    tarvik::host::press_key("F1");
    tarvik::host::type_text("\t!");
    EXPECT_EQ(drain(), (std::vector<int>{'a', 'B', 0, 59, 9, '!'}));
}

TEST(key_buffer, an_extended_key_half_read_still_counts_as_pressed) {
    tarvik::host::test_machine machine;
    tarvik::host::press_key("Up");
    // The first read takes only the 0. The 72 is still owed, so KeyPressed has to stay true, or a
    // program that asks before each read would miss it.
    ASSERT_EQ(ReadKey(), 0);
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 72);
    EXPECT_FALSE(KeyPressed());
}

TEST(key_buffer, a_full_buffer_loses_further_keys_from_the_program_thread) {
    tarvik::host::test_machine machine;
    std::string many(200, 'x');
    tarvik::host::type_text(many);
    const auto codes = drain();
    // The exact capacity is left open: more than 15 keys fit, but not all 200. This thread is also
    // the reader, so a type_text that waited for room would never return.
    EXPECT_GT(codes.size(), 15u);
    EXPECT_LT(codes.size(), many.size());
    for (int c : codes) EXPECT_EQ(c, 'x');
}

TEST(key_buffer, a_new_machine_starts_with_an_empty_buffer) {
    {
        tarvik::host::test_machine machine;
        tarvik::host::type_text("left over");
        tarvik::host::press_key("Del");
        // Reads one key only, so the machine ends with plain and extended keys still waiting.
        ASSERT_EQ(ReadKey(), 'l');
    }
    tarvik::host::test_machine machine;
    EXPECT_FALSE(KeyPressed());
}

} // namespace
