// The printer device Lst against real sinks: files, devices and pipes to commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "platform/runtime/printer.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int count_lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

class PrinterDevice : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tarvik-printer-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        platform::printer_close();
        platform::set_printer_sink("LPT1.PRN");
        fs::remove_all(dir);
    }
    // Runs one print job of `bytes` to `sink` and returns what the device wrote on standard
    // error, where the host's lines go; standard output, the program's, stays empty.
    std::string job(const std::string& sink, const std::string& bytes) {
        platform::set_printer_sink(sink);
        platform::printer_unit_init();
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        for (char c : bytes) Lst.write(static_cast<std::uint8_t>(c));
        Lst.flush();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        // A command's shell may add its own line ("/bin/sh: 1: x: not found"): not the
        // device's.
        std::string said;
        std::size_t at = 0;
        while (at < err.size()) {
            const std::size_t end = std::min(err.find('\n', at), err.size());
            if (err.compare(at, 8, "/bin/sh:") != 0) said += err.substr(at, end + 1 - at);
            at = end + 1;
        }
        return said;
    }
    fs::path dir;
};

// Every byte value, control codes and 1Ah included, in order.
std::string all_byte_values() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

TEST_F(PrinterDevice, FileSinkAppendsEveryByteUnchanged) {
    fs::path file = dir / "out.prn";
    std::ofstream(file, std::ios::binary) << "earlier";
    std::string bytes = all_byte_values() + "\x1b\x33\x18\x0c\x1b\x32";
    EXPECT_EQ(job(file.string(), bytes), "");
    EXPECT_EQ(read_all(file), "earlier" + bytes);
    // A second job goes after the first.
    EXPECT_EQ(job(file.string(), "\x0c"), "");
    EXPECT_EQ(read_all(file), "earlier" + bytes + "\x0c");
}

TEST_F(PrinterDevice, NothingIsCreatedUntilSomethingIsPrinted) {
    fs::path file = dir / "LPT1.PRN";
    platform::set_printer_sink(file.string());
    platform::printer_unit_init();
    EXPECT_FALSE(fs::exists(file));
    Lst.flush(); // an empty job writes nothing either
    EXPECT_FALSE(fs::exists(file));
    Lst.write(std::string_view("\x1b\x32", 2));
    Lst.flush();
    EXPECT_EQ(read_all(file), "\x1b\x32");
}

TEST_F(PrinterDevice, BytesReachTheFileAtFormFeedBeforeTheJobEnds) {
    fs::path file = dir / "out.prn";
    platform::set_printer_sink(file.string());
    Lst.write(std::string_view("page\x0c", 5));
    EXPECT_EQ(read_all(file), "page\x0c");
    Lst.write(std::string_view("\x1b\x32", 2));
    Lst.flush();
    EXPECT_EQ(read_all(file), "page\x0c\x1b\x32");
}

TEST_F(PrinterDevice, PipeSinkFeedsTheCommandOneRunPerJob) {
    fs::path file = dir / "piped.prn";
    std::string sink = "|cat >> '" + file.string() + "'";
    // Larger than the pipe and the device's own buffer, so the writer waits for the reader.
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 256);
    EXPECT_EQ(job(sink, big), "");
    EXPECT_EQ(read_all(file), big); // the command has finished when the job ends
    EXPECT_EQ(job(sink, "second"), "");
    EXPECT_EQ(read_all(file), big + "second");
}

struct failing_sink {
    const char* label;
    std::string sink;  // relative to the test directory when it starts with '@'
    std::size_t bytes; // size of the job
    const char* named; // what the one line names
};

class FailingSink : public PrinterDevice, public ::testing::WithParamInterface<failing_sink> {};

TEST_P(FailingSink, GivesOneLineNamingTheSinkAndTheNextJobTriesAgain) {
    const failing_sink& c = GetParam();
    std::string sink = c.sink;
    if (!sink.empty() && sink[0] == '@') sink = (dir / sink.substr(1)).string();
    std::string out = job(sink, std::string(c.bytes, 'x'));
    EXPECT_EQ(count_lines(out), 1) << out;
    EXPECT_NE(out.find(c.named), std::string::npos) << out;
    EXPECT_EQ(out.rfind("Printer: ", 0), 0u) << out;
    // The same sink fails again on the next job: it is tried afresh, not silenced.
    std::string again = job(sink, std::string(c.bytes, 'y'));
    EXPECT_EQ(count_lines(again), 1) << again;
    // And a good sink afterwards gets its job whole.
    fs::path good = dir / "good.prn";
    EXPECT_EQ(job(good.string(), "fine"), "");
    EXPECT_EQ(read_all(good), "fine");
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, FailingSink,
    ::testing::Values(
        failing_sink{"FullDevice", "/dev/full", 300000, "/dev/full"},
        failing_sink{"FullDeviceSmallJob", "/dev/full", 3, "/dev/full"},
        failing_sink{"MissingDirectory", "@no/such/dir/LPT1.PRN", 10, "no/such/dir/LPT1.PRN"},
        failing_sink{"CommandExitsAtOnceBigJob", "|true", 300000, "true"},
        failing_sink{"CommandExitsAtOnceSmallJob", "|true", 10, "true"},
        failing_sink{"CommandFails", "|cat >/dev/null; exit 3", 10, "exit 3"},
        failing_sink{"CommandNotFound", "|no-such-command-tarvik", 10, "no-such-command-tarvik"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace tarvik
