// Splits a printer byte stream into its commands, for the printing tests: the line
// spacings, the bit-image lines with their column bytes, CR, LF and FF. Anything else is
// kept as an "other" record so that a test sees it instead of skipping it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik::test {

struct escp_record {
    enum class kind { spacing_n216, spacing_6lpi, image, cr, lf, ff, other } what;
    int arg = 0;                    // n of ESC 3 n; the density byte of ESC * (-1 for ESC L)
    std::vector<std::uint8_t> data; // the columns of a bit image; the bytes of "other"
    std::size_t offset = 0;         // where the record starts in the stream

    // Column c (1-based, as the printout counts them) of a bit image.
    std::uint8_t col(int c) const { return data.at(static_cast<std::size_t>(c - 1)); }
};

inline std::vector<escp_record> split_escp(const std::string& s) {
    std::vector<escp_record> out;
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    std::size_t i = 0;
    while (i < s.size()) {
        escp_record r{escp_record::kind::other, 0, {}, i};
        std::uint8_t b = byte(i);
        if (b == 0x0D) {
            r.what = escp_record::kind::cr;
            ++i;
        } else if (b == 0x0A) {
            r.what = escp_record::kind::lf;
            ++i;
        } else if (b == 0x0C) {
            r.what = escp_record::kind::ff;
            ++i;
        } else if (b == 0x1B && i + 1 < s.size()) {
            std::uint8_t c = byte(i + 1);
            if (c == 0x32) {
                r.what = escp_record::kind::spacing_6lpi;
                i += 2;
            } else if (c == 0x33 && i + 2 < s.size()) {
                r.what = escp_record::kind::spacing_n216;
                r.arg = byte(i + 2);
                i += 3;
            } else if ((c == 0x4C || c == 0x2A) && i + 3 < s.size()) {
                std::size_t head = c == 0x4C ? 4 : 5;
                r.arg = c == 0x4C ? -1 : byte(i + 2);
                std::size_t n = byte(i + head - 2) + 256u * byte(i + head - 1);
                if (i + head + n <= s.size()) {
                    r.what = escp_record::kind::image;
                    r.data.assign(s.begin() + static_cast<std::ptrdiff_t>(i + head),
                                  s.begin() + static_cast<std::ptrdiff_t>(i + head + n));
                    i += head + n;
                } else {
                    r.data.assign(s.begin() + static_cast<std::ptrdiff_t>(i), s.end());
                    i = s.size();
                }
            } else {
                r.data = {b, c};
                i += 2;
            }
        } else {
            r.data = {b};
            ++i;
        }
        out.push_back(std::move(r));
    }
    return out;
}

// A one-letter picture of the records, for comparing whole layouts: G a 960-column ESC L
// image, H a 640-column ESC * image, 3 ESC 3, 2 ESC 2, r CR, n LF, f FF, ? anything else.
inline std::string escp_shape(const std::vector<escp_record>& recs) {
    std::string s;
    for (const auto& r : recs) {
        switch (r.what) {
        case escp_record::kind::image:
            s += r.arg == -1 && r.data.size() == 960 ? 'G' : r.arg >= 0 ? 'H' : '?';
            break;
        case escp_record::kind::spacing_n216: s += '3'; break;
        case escp_record::kind::spacing_6lpi: s += '2'; break;
        case escp_record::kind::cr: s += 'r'; break;
        case escp_record::kind::lf: s += 'n'; break;
        case escp_record::kind::ff: s += 'f'; break;
        case escp_record::kind::other: s += '?'; break;
        }
    }
    return s;
}

// A shape with its runs counted, so that a failure message stays readable: "3 G*10 rnrn".
inline std::string compact(const std::string& shape) {
    std::string out;
    for (std::size_t i = 0; i < shape.size();) {
        std::size_t j = i;
        while (j < shape.size() && shape[j] == shape[i]) ++j;
        if (j - i > 2) {
            out += ' ';
            out += shape[i];
            out += '*' + std::to_string(j - i) + ' ';
        } else {
            out.append(shape, i, j - i);
        }
        i = j;
    }
    return out;
}

} // namespace tarvik::test
