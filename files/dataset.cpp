// The dataset's sample file.
#include "files/dataset.h"

#include <cstdint>
#include <cstdio>

#include "acquisition/buffer.h"
#include "acquisition/settings.h"
#include "files/config.h"
#include "files/safe_file.h"
#include "files/text_file.h"
#include "platform/runtime/crt.h"
#include "toolkit/windows.h"

namespace tarvik {

namespace {

std::string dat_name(const std::string& design) {
    std::string file_name = design;
    set_file_type(file_name, "DAT");
    return file_name;
}

void cant_open_dataset() {
    gwindowrec w = open_message_window(200, "Can't open Dataset...");
    Delay(3000);
    close_message_window(w);
}

} // namespace

void save_data() {
    // With no design named there is no file to write: the name would be ".DAT", a hidden
    // file nobody asked for. The design's CFG file is skipped the same way (save_cfg).
    if (settings.design_name.empty()) return;
    formats::dataset_word_array words;
    for (int i = 0; i < dataset_words; ++i) words[static_cast<std::size_t>(i)] = get_sample(i);
    const std::string bytes = formats::write_dat(words);
    if (!replace_file(dat_name(settings.design_name), bytes.data(), bytes.size()))
        WriteLn("FATAL ERROR writing design data file. File is corrupt.");
}

bool load_design_data(const std::string& design) {
    // An empty name names no dataset; a directory cannot be read as one.
    std::FILE* f = design.empty() ? nullptr : open_for_reading(dat_name(design));
    if (!f) {
        cant_open_dataset();
        return false;
    }
    std::string bytes(formats::dat_bytes, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    // The words read before a short end or a read error go into the buffer's first
    // elements; the rest of the buffer keeps what it held.
    formats::dataset_word_array file_words;
    const std::size_t words = formats::read_dat(bytes, file_words);
    for (std::size_t i = 0; i < words; ++i)
        set_sample(static_cast<std::uint16_t>(i), file_words[i]);
    if (words != static_cast<std::size_t>(dataset_words)) return false;
    captured.holds_capture = true;
    return true;
}

} // namespace tarvik
