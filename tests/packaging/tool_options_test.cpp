// The two tools' command lines as a user meets them: --help and --version answered the same
// way by both (standard output, status 0, wherever they stand), a bad option or a missing
// argument named on standard error before the usage (status 2), and tarvik-escp's answer to
// an empty file and to plain text (status 1 and a line that says what happened).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test runs a real tool through the shell inside a scratch directory and judges it by exit
// status, captured standard output and standard error, and the PNG files left behind. The fixture
// creates that directory before a test and removes it afterwards, so input files, captured output
// and pages share one place and vanish together. Both tests walk a table of cases, one for options
// and one for input bytes.
struct tool_run {
    int status = -1;
    std::string out, err;
};

class ToolOptions : public ::testing::Test {
protected:
    // The process id keeps test processes running at the same time apart. Tests within one process
    // get the same path, so each relies on the removal in TearDown to start empty.
    fs::path dir =
        fs::temp_directory_path() / ("tarvik_tool_options_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before a tool is started on it.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    tool_run run(const std::string& exe, const std::string& args) {
        // The change of directory makes both the file names in args and the two capture files
        // relative to dir. args stays unquoted so that the shell splits it into words; an empty
        // string gives the tool no arguments.
        const std::string cmd =
            "cd '" + dir.string() + "' && '" + exe + "' " + args + " >stdout.txt 2>stderr.txt";
        const int status = std::system(cmd.c_str());
        tool_run r;
        // -1 stands for a shell that did not exit normally, and matches no status expected here.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(dir / "stdout.txt");
        r.err = slurp(dir / "stderr.txt");
        return r;
    }
    int pngs() {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".png";
        return n;
    }
};

struct option_case {
    const char* tool; // "escp" or "convert"
    const char* args;
    int status;
    // Help and version cases fill this and leave err empty; status 2 cases do the reverse.
    const char* out; // in standard output ("" : standard output empty)
    const char* err; // in standard error ("" : standard error empty)
};

std::string exe_of(const std::string& tool) {
    return tool == "escp" ? TARVIK_ESCP_EXE : TARVIK_CONVERT_EXE;
}

TEST_F(ToolOptions, HelpVersionAndBadOptionsAreAnsweredAlikeByBothTools) {
    // No case creates page.prn, a.prn or X, so the expected answers depend on the command line
    // alone.
    const option_case cases[] = {
        {"escp", "--help", 0, "usage: tarvik-escp [-o PREFIX] FILE", ""},
        {"escp", "page.prn --help", 0, "-o PREFIX", ""},
        {"escp", "--version", 0, "tarvik-escp: Tarvik v1.11", ""},
        {"escp", "--bogus page.prn", 2, "", "tarvik-escp: unknown option --bogus"},
        {"escp", "-o", 2, "", "tarvik-escp: -o needs a PREFIX"},
        {"escp", "", 2, "", "tarvik-escp: no FILE"},
        {"escp", "a.prn b.prn", 2, "", "tarvik-escp: one FILE only"},
        {"convert", "--help", 0, "usage: tarvik-convert to-vcd", ""},
        {"convert", "to-vcd --help", 0, "usage: tarvik-convert to-vcd", ""},
        {"convert", "--version", 0, "tarvik-convert: Tarvik v1.11", ""},
        {"convert", "to-csv X --version", 0, "tarvik-convert: Tarvik v1.11", ""},
        {"convert", "--bogus", 2, "", "tarvik-convert: unknown command --bogus"},
        {"convert", "to-vcd X --bogus", 2, "", "tarvik-convert: unknown option --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        const tool_run r = run(exe_of(c.tool), c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.out == '\0')
            EXPECT_EQ(r.out, "");
        else
            EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        if (*c.err == '\0') {
            EXPECT_EQ(r.err, "");
        } else {
            // The problem first, on a line of its own, then the usage.
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
            EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
        }
        if (c.status == 0 && std::string(c.args).find("version") != std::string::npos) {
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        }
    }
    // One check covers all the cases, since they share the directory.
    EXPECT_EQ(pngs(), 0);
}

TEST_F(ToolOptions, EscpSaysWhatItDidWithAnEmptyFileAndWithText) {
    struct stream_case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    const stream_case cases[] = {
        {"empty", "", "empty.prn: empty: no printer bytes, no page written"},
        {"text", "Hello, printer\r\n\f", "text, which this renders not"},
        {"text after a line feed", "\r\nTotal: 3\n", "offset 2 (0x02): unsupported byte 54h ('T')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) == "empty" ? "empty.prn" : "text.prn";
        write(file, c.bytes);
        const tool_run r = run(TARVIK_ESCP_EXE, file);
        EXPECT_EQ(r.status, 1);
        // A single newline also rules out the usage after the message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(pngs(), 0);
    }
}

} // namespace
