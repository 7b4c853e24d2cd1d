#include "files/formats/formats.h"

#include "files/formats/config_text.h"
#include "files/formats/csv_writer.h"
#include "files/formats/dat.h"
#include "files/formats/vcd_reader.h"
#include "files/formats/vcd_writer.h"

namespace tarvik::formats {
namespace {

std::optional<std::string> dat_write(const dataset& d, const file_origin&, std::string&) {
    return write_dat(d.words);
}

bool dat_read(std::string_view bytes, dataset& d, std::string& problem) {
    const std::size_t words = read_dat(bytes, d.words);
    if (words == static_cast<std::size_t>(dataset_words)) return true;
    problem = std::to_string(bytes.size()) + " bytes, a dataset holds " + std::to_string(dat_bytes);
    return false;
}

// A dataset's settings over the values a configuration file starts from (the program's
// defaults); the view is left at those.
std::optional<std::string> cfg_write(const dataset& d, const file_origin&, std::string&) {
    config_values v;
    put_dataset_settings(d, v);
    return write_config(v);
}

bool cfg_read(std::string_view bytes, dataset& d, std::string&) {
    // Every text is a configuration file: a line without a key sets nothing.
    config_values v;
    put_dataset_settings(d, v);
    read_config(bytes, v, {});
    get_dataset_settings(v, d);
    return true;
}

std::optional<std::string> vcd_write(const dataset& d, const file_origin& origin,
                                     std::string& problem) {
    return write_vcd(d, origin.title, origin.program, problem);
}

// A dump read back onto the dataset's own capture: its wires, in declaration order, are
// the capture mode's signals, sampled at the dataset's period from the dump's first time.
bool vcd_read(std::string_view bytes, dataset& d, std::string& problem) {
    const auto basis = export_basis_of(d, problem);
    if (!basis) return false;
    vcd_error error;
    const auto dump = parse_vcd(bytes, error);
    if (!dump) {
        problem = format_vcd_error("dump", error);
        return false;
    }
    const auto wires = vcd_wires(*dump);
    int wire_of_bit[16];
    for (int& w : wire_of_bit) w = -1;
    for (std::size_t i = 0; i < basis->slots.size() && i < wires.size(); ++i)
        wire_of_bit[basis->slots[i].bit] = static_cast<int>(i);
    vcd_sample_words(*dump, vcd_word_timeline(*dump, wires, wire_of_bit), basis->period, d.words);
    return true;
}

std::optional<std::string> csv_write(const dataset& d, const file_origin&, std::string& problem) {
    return write_csv(d, problem);
}

using writer = std::optional<std::string> (*)(const dataset&, const file_origin&, std::string&);

// A writer from the default origin.
template <writer write_from>
std::optional<std::string> write_default(const dataset& d, std::string& problem) {
    return write_from(d, file_origin{}, problem);
}

// One entry a format.
template <writer write_from>
constexpr format_module module(const char* id, const char* extension, const char* description,
                               keeps kept, bool (*read)(std::string_view, dataset&, std::string&)) {
    return {id, extension, description, kept, write_from, write_default<write_from>, read};
}

constexpr format_module table[] = {
    module<dat_write>("dat", "DAT", "the sample file: 16 385 little-endian words", keeps::words,
                      dat_read),
    module<cfg_write>("cfg", "CFG", "the configuration file: 35 lines of settings and trace names",
                      keeps::settings, cfg_read),
    module<vcd_write>("vcd", "vcd", "value change dump (IEEE 1364), for GTKWave and sigrok",
                      keeps::capture_words, vcd_read),
    module<csv_write>("csv", "csv", "CSV table, one row per sample", keeps::capture_words, nullptr),
};

} // namespace

constinit const std::span<const format_module> format_modules{table};

const format_module* find_format(std::string_view id) {
    for (const auto& m : format_modules)
        if (id == m.id) return &m;
    return nullptr;
}

} // namespace tarvik::formats
