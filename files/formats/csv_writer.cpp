/*
 * Builds the whole CSV table in one string: export_basis_of settles the signals and sample period
 * or refuses the dataset, then the header and the rows walk the same slot list, which keeps names
 * and bits in matching columns.
 */
#include "files/formats/csv_writer.h"

#include <string_view>

namespace tarvik::formats {
namespace {

std::string csv_field(std::string_view s) {
    if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

std::optional<std::string> write_csv(const dataset& d, std::string& problem) {
    const auto basis = export_basis_of(d, problem);
    if (!basis) return std::nullopt;
    const auto& [slots, period] = *basis;
    // The capture's unit: ms at 1 ms per sample, else us.
    const bool in_ms = d.timebase == 6;
    const long long unit_fs = in_ms ? 1'000'000'000'000LL : 1'000'000'000LL;
    const auto period_fs = static_cast<long long>(period.ticks * period.unit_fs);

    std::string out;
    out.reserve(1 << 20);
    out += in_ms ? "index,time_ms" : "index,time_us";
    for (const auto& slot : slots)
        out += "," + csv_field(d.names[static_cast<std::size_t>(slot.signal)]);
    out += "\n";
    for (int n = 0; n < dataset_words; ++n) {
        const std::uint16_t w = d.words[static_cast<std::size_t>(n)];
        out += std::to_string(n) + ",";
        // Subtracting as signed numbers gives samples before the trigger a negative time: at 50
        // us, two samples before it is -100'000'000'000 fs, written as -100.
        out += fixed_decimal((static_cast<long long>(n) - d.trigger_point) * period_fs, unit_fs);
        for (const auto& slot : slots) out += (w >> slot.bit) & 1u ? ",1" : ",0";
        out += "\n";
    }
    return out;
}

} // namespace tarvik::formats
