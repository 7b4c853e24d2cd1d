// The command line: host options are taken out before the program sees its arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/machine/sources/signal_source.h"

namespace {

using tarvik::host::options;

// Runs parse_command_line on made-up argument lists and checks the options, the error line and the
// help and version flags it gives back. parse() builds the argv and gathers the results in one
// parsed value, where an empty opts means that the line was refused and error says why. The tests
// go from accepted lines and defaults to repeated options and refused ones. The expected help and
// source errors are taken from the platform's own tables and rule, so the texts here need no
// second copy.
struct parsed {
    std::optional<options> opts;
    std::string error;
    bool help = false, version = false;
};

parsed parse(std::vector<std::string> args) {
    // Index 0 holds the program name, as in a real argv, so the arguments under test start at
    // index 1.
    args.insert(args.begin(), "tarvik");
    std::vector<const char*> argv;
    // The pointers refer to the strings in args, so they are taken after the insert, which moves
    // those strings. No null pointer ends the array: the count is the parser's only limit.
    for (auto& a : args) argv.push_back(a.c_str());
    parsed p;
    p.opts = tarvik::host::parse_command_line(static_cast<int>(argv.size()), argv.data(), p.error,
                                              p.help, p.version);
    return p;
}

TEST(command_line, host_options_are_removed_and_program_arguments_kept_in_order) {
    const auto p = parse({"/mono", "--headless", "--script=/tmp/MONO/s.txt", "x/capture",
                          "--printer=/dev/special", "--shell=/bin/SPECIAL"});
    ASSERT_TRUE(p.opts) << p.error;
    // Arguments without the two leading dashes stay, in their order, and the slashes and capitals
    // inside option values come through unchanged.
    EXPECT_EQ(p.opts->program_args, (std::vector<std::string>{"/mono", "x/capture"}));
    EXPECT_TRUE(p.opts->headless);
    EXPECT_EQ(p.opts->script, "/tmp/MONO/s.txt");
    EXPECT_EQ(p.opts->printer, "/dev/special");
    EXPECT_EQ(p.opts->shell, "/bin/SPECIAL");
}

TEST(command_line, defaults) {
    const auto p = parse({});
    ASSERT_TRUE(p.opts);
    EXPECT_FALSE(p.opts->headless);
    EXPECT_EQ(p.opts->scale, 0); // the largest that fits the display
    EXPECT_EQ(p.opts->source, "demo");
    EXPECT_EQ(p.opts->printer, "LPT1.PRN");
    EXPECT_FALSE(p.opts->no_mouse);
    EXPECT_EQ(p.opts->time_scale, 1.0);
    EXPECT_TRUE(p.opts->lpt.empty());
    EXPECT_FALSE(p.opts->zr16);
    EXPECT_FALSE(p.help || p.version);
}

TEST(command_line, values_are_read) {
    const auto p = parse({"--scale=3", "--source=counter:2.5", "--lpt=278:sim-spp",
                          "--lpt=0x3BC:/dev/parport0", "--zr16=2A0", "--no-mouse",
                          "--time-scale=0.01", "--help", "--version"});
    ASSERT_TRUE(p.opts) << p.error;
    EXPECT_EQ(p.opts->scale, 3);
    EXPECT_EQ(p.opts->source, "counter:2.5");
    ASSERT_EQ(p.opts->lpt.size(), 2u);
    // Port bases are hexadecimal with or without the 0x prefix: 278 means 0x278, and 2A0 for
    // --zr16 is read the same way.
    EXPECT_EQ(p.opts->lpt[0].base, 0x278);
    EXPECT_EQ(p.opts->lpt[0].kind, "sim-spp");
    EXPECT_EQ(p.opts->lpt[1].base, 0x3BC);
    EXPECT_EQ(p.opts->lpt[1].kind, "/dev/parport0");
    EXPECT_EQ(p.opts->zr16, 0x2A0);
    EXPECT_TRUE(p.opts->no_mouse);
    EXPECT_EQ(p.opts->time_scale, 0.01);
    // Asking for help or the version does not refuse the line: the flags are set beside a full set
    // of options.
    EXPECT_TRUE(p.help);
    EXPECT_TRUE(p.version);
}

TEST(command_line, every_source_kind_is_accepted) {
    // These include edges of the accepted forms. The uart text has a colon and a space of its own,
    // so only the first two colons separate fields, and counter:1e12 passes where counter:2e12 is
    // refused further down.
    for (const char* s : {"demo", "counter:1", "counter:0.25", "uart:9600:Hello: world",
                          "static:A5F0", "static:0", "held:FFFF", "held:0", "counter:0.001",
                          "counter:1e12", "uart:1e9:x", "uart:0.000001:x", "vcd:/tmp/x.vcd"}) {
        const auto p = parse({std::string("--source=") + s});
        EXPECT_TRUE(p.opts) << s << ": " << p.error;
    }
}

// The options file's lines come before the command line's: a later choice of the same
// port base replaces the earlier one, other bases stay.
TEST(command_line, a_later_port_choice_for_the_same_base_replaces_the_earlier) {
    const auto p = parse({"--lpt=378:/dev/parport0", "--lpt=278:none", "--lpt=0x378:sim"});
    ASSERT_TRUE(p.opts) << p.error;
    ASSERT_EQ(p.opts->lpt.size(), 2u);
    // The third option replaces the first in its place, so 0x378 stays ahead of 0x278. A port set
    // to none keeps its entry too.
    EXPECT_EQ(p.opts->lpt[0].base, 0x378);
    EXPECT_EQ(p.opts->lpt[0].kind, "sim");
    EXPECT_EQ(p.opts->lpt[1].base, 0x278);
    EXPECT_EQ(p.opts->lpt[1].kind, "none");
}

// The command line refuses a source with the line the sources' own rule gives, so that
// every program that takes --source says the same.
TEST(command_line, a_bad_source_is_refused_with_the_sources_own_line) {
    for (const char* spec :
         {"static:12h", "counter:1e-300", "uart:1e-300:x", "held:12345", "noise", "counter:2e12"}) {
        const auto p = parse({std::string("--source=") + spec});
        EXPECT_FALSE(p.opts) << spec;
        std::string rule;
        EXPECT_FALSE(tarvik::platform::check_source_spec(spec, rule)) << spec;
        // The expected text is built from what check_source_spec put in rule, so rewording that
        // rule needs no change here.
        EXPECT_EQ(p.error, "tarvik: " + rule) << spec;
    }
}

// The help names every source kind of the table and every port kind.
TEST(command_line, help_names_every_source_and_port_kind) {
    const std::string help = tarvik::host::help_text();
    // A source kind with an empty help text is skipped, so it may stand in the table without being
    // listed in the help.
    for (const auto& k : tarvik::platform::source_kinds())
        if (!k.help.empty()) {
            EXPECT_NE(help.find(k.syntax), std::string::npos) << k.kind;
            EXPECT_NE(help.find(k.help), std::string::npos) << k.kind;
        }
    for (const auto& k : tarvik::platform::lpt_kinds)
        EXPECT_NE(help.find(k.kind), std::string::npos) << k.kind;
    // Walks from newline to newline, so the help text has to end with one. end - i is the length
    // of a line without its newline, at most 79.
    for (std::size_t i = 0; i < help.size();) {
        const auto end = help.find('\n', i);
        EXPECT_LE(end - i, 79u) << help.substr(i, end - i);
        i = end + 1;
    }
}

class bad_option : public ::testing::TestWithParam<const char*> {};

TEST_P(bad_option, gives_one_line_naming_it) {
    // A program argument comes first, to show that it does not keep the bad option after it from
    // being refused.
    const auto p = parse({"/MONO", GetParam()});
    EXPECT_FALSE(p.opts);
    EXPECT_FALSE(p.error.empty());
    EXPECT_EQ(p.error.find('\n'), std::string::npos);
    const std::string arg = GetParam();
    // Without an equals sign, find gives npos and substr takes the whole argument. "--scale=9"
    // gives "--scale", and "scale" is looked for in the error; "--" leaves an empty string, which
    // is found in any text.
    const std::string name = arg.substr(0, arg.find('='));
    EXPECT_NE(p.error.find(name.substr(2)), std::string::npos) << p.error;
}

// "--headless" alone is refused here although the first test accepts it beside --script. Others
// sit next to an accepted form: "--scale=2x" has text after its number, and
// "--source=static:12345" has one digit more than the accepted A5F0.
INSTANTIATE_TEST_SUITE_P(
    options, bad_option,
    ::testing::Values("--frobnicate", "--", "--headless", "--headless=yes", "--script",
                      "--script=", "--scale=0", "--scale=9", "--scale=two", "--scale=2x",
                      "--source=", "--source=noise", "--source=counter:0", "--source=counter:-1",
                      "--source=uart:fast:x", "--source=uart:9600", "--source=static:12345",
                      "--source=static:xyz", "--source=vcd:", "--source=static:12h",
                      "--source=counter:1e-300", "--source=uart:1e-300:x", "--lpt=378",
                      "--lpt=379:sim", "--lpt=378:parallel", "--lpt=zz:sim",
                      "--lpt=378:", "--zr16=281", "--zr16=", "--time-scale=0", "--time-scale=-1",
                      "--time-scale=fast", "--time-scale=inf", "--no-mouse=1", "--printer="));

} // namespace
