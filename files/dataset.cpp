// The dataset's sample file.
#include "files/dataset.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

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

std::string cfg_file_name(const std::string& design) {
    std::string file_name = design;
    set_file_type(file_name, "CFG");
    return file_name;
}

std::string sample_bytes() {
    return formats::write_dat(to_dataset(captured).words);
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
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
    const std::string bytes = sample_bytes();
    if (!replace_file(dat_name(settings.design_name), bytes.data(), bytes.size()))
        WriteLn("FATAL ERROR writing design data file. File is corrupt.");
}

bool save_dataset() {
    if (settings.design_name.empty()) return false;
    const std::string cfg = cfg_file_name(settings.design_name);
    const std::string dat = dat_name(settings.design_name);
    gwindowrec w = open_message_window(240, "Saving Configuration...");
    const std::string text = cfg_text();
    const std::string bytes = sample_bytes();
    const bool had_pair = exists(cfg) || exists(dat);
    std::string failed;
    const bool ok = replace_pair(cfg, text, dat, bytes, failed);
    const int err = errno;
    close_message_window(w);
    if (ok) return true;
    // Neither file took its place (each is whole, old or new): the line says which file
    // could not be written and why, and that the previous pair stands.
    const std::string why = err == EACCES && write_protected(failed)
                                ? failed + " is write-protected"
                                : failed + ": " + std::strerror(err);
    std::string outcome = had_pair ? " Previous files kept." : " Nothing was saved.";
    if (exists(pair_temporary(link_target(dat))))
        outcome = " The save is completed at the next start.";
    WriteLn("Error writing design files " + cfg + " and " + dat + " (" + why + ")." + outcome);
    return false;
}

void finish_cut_off_saves() {
    remove_stale_temporaries(".");
    namespace fs = std::filesystem;
    constexpr std::string_view suffixes[] = {".CFG.~pair", ".DAT.~pair"};
    std::vector<std::string> designs;
    std::error_code ec;
    for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const auto suffix : suffixes)
            if (name.size() > suffix.size() &&
                std::string_view(name).substr(name.size() - suffix.size()) == suffix)
                designs.push_back(name.substr(0, name.size() - suffix.size()));
    }
    for (const auto& design : designs) finish_pair(cfg_file_name(design), dat_name(design));
}

bool load_design_data(const std::string& design) {
    if (!design.empty()) finish_pair(cfg_file_name(design), dat_name(design));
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
    formats::dataset d = to_dataset(captured);
    const std::size_t words = formats::read_dat(bytes, d.words);
    from_dataset(captured, d);
    if (words != static_cast<std::size_t>(dataset_words)) return false;
    captured.holds_capture = true;
    return true;
}

} // namespace tarvik
