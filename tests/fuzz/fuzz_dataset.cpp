// The sample file reader, and every reader of the format table, on arbitrary bytes. The
// sample file gives the file's words, in order, and counts a dataset only when it holds
// all 16 385; the words it did not reach keep what they held, and what it reads writes
// back to the same bytes. Every other reader either takes the bytes or says why not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "files/formats/dat.h"
#include "files/formats/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvik::formats;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // A marker in every element, so that what the reader did not touch is known.
    dataset_word_array words;
    words.fill(0xBEEF);
    const std::size_t n = read_dat(bytes, words);
    if (n != std::min(size / 2, static_cast<std::size_t>(dataset_words))) std::abort();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint16_t expect =
            i < n ? static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)) : 0xBEEF;
        if (words[i] != expect) std::abort();
    }
    if (n == static_cast<std::size_t>(dataset_words) &&
        write_dat(words) != bytes.substr(0, dat_bytes))
        std::abort();

    for (const auto& m : format_modules) {
        if (m.read == nullptr) continue;
        dataset d;
        d.timebase = 3; // a period, so that a dump can be sampled
        std::string problem;
        if (!m.read(bytes, d, problem) && problem.empty()) std::abort();
    }
    return 0;
}
