// The dataset loader on arbitrary sample files: the words it stores are the file's, in
// order, and it answers true only for a file that holds all 16 385 of them. The first
// byte chooses between a file and a directory standing where the sample file should be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "acquisition/buffer.h"
#include "files/dataset.h"
#include "tests/fuzz/fuzz_files.h"

namespace fs = std::filesystem;

namespace {

fs::path work_dir;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    work_dir = tarvik::fuzz::start_in_temp_dir("dataset");
    tarvik::buffer = new tarvik::buff{};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const bool as_directory = size > 0 && data[0] == 0xD1;
    if (size > 0) {
        ++data;
        --size;
    }
    std::error_code ec;
    fs::remove_all(work_dir / "SET.DAT", ec);
    if (as_directory) {
        fs::create_directory(work_dir / "SET.DAT");
    } else {
        tarvik::fuzz::write_file(work_dir / "SET.DAT", data, size);
    }
    // A marker in every element, so that what the loader did not touch is known.
    for (int i = 0; i < tarvik::dataset_words; ++i)
        tarvik::set_sample(static_cast<std::uint16_t>(i), 0xBEEF);

    const bool ok = tarvik::load_design_data("SET");
    const std::size_t words = as_directory ? 0 : size / 2;
    if (ok != (words >= static_cast<std::size_t>(tarvik::dataset_words))) std::abort();
    for (std::size_t i = 0; i < static_cast<std::size_t>(tarvik::dataset_words); ++i) {
        std::uint16_t expect =
            i < words ? static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8)) : 0xBEEF;
        if (tarvik::get_sample(static_cast<std::int32_t>(i)) != expect) std::abort();
    }
    return 0;
}
