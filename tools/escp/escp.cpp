// The ESC/P renderer: a small printer model (carriage position, paper position, line
// spacing) that puts bit-image dots on page pictures.
#include "tools/escp/escp.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <deque>
#include <utility>

#include <png.h>

namespace tarvik::escp {

namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t FF = 0x0C;

constexpr int default_spacing = 36; // 1/6 inch in 1/216 inch

std::string hex_byte(std::uint8_t b) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 15]};
}

// The stream a chunk at a time: memory stays one chunk, whatever the stream's length.
class input {
public:
    explicit input(byte_reader read) : read_(std::move(read)) {}
    // True when another byte follows.
    bool more() {
        if (at_ == len_ && !ended_) {
            len_ = read_(chunk_.data(), chunk_.size());
            at_ = 0;
            ended_ = len_ == 0;
        }
        return at_ < len_;
    }
    bool get(std::uint8_t& b) {
        if (!more()) return false;
        b = chunk_[at_++];
        ++offset_;
        return true;
    }
    std::size_t offset() const { return offset_; } // of the next byte

private:
    byte_reader read_;
    std::array<std::uint8_t, 64 * 1024> chunk_{};
    std::size_t len_ = 0, at_ = 0, offset_ = 0;
    bool ended_ = false;
};

class printer {
public:
    printer(byte_reader stream, const page_sink* sink) : in_(std::move(stream)), sink_(sink) {}

    result run() {
        while (res_.ok && in_.more()) step();
        if (res_.ok && touched_) finish_page();
        return res_;
    }

private:
    input in_;
    const page_sink* sink_; // null: check the stream only
    result res_;
    std::deque<page> sheets_; // the current sheet first, then any a band spilled onto
    int page_number_ = 1;
    int y_ = 0; // top needle row on the current sheet
    int x_ = 0; // carriage position in 1/720 inch from the left end of the line
    int spacing_ = default_spacing;
    bool touched_ = false; // a byte arrived since the current sheet began

    void fail(std::size_t at, std::string text) {
        res_.ok = false;
        res_.errors.push_back({at, std::move(text)});
    }

    // The next byte of a sequence that began at `start`; false (failed) at the end.
    bool next(std::size_t start, const char* what, std::uint8_t& b) {
        if (in_.get(b)) return true;
        fail(start, std::string(what) + " cut short by the end of the stream");
        return false;
    }

    void step() {
        const std::size_t at = in_.offset();
        std::uint8_t b = 0;
        in_.get(b);
        touched_ = true;
        switch (b) {
        case CR: x_ = 0; return;
        case LF: line_feed(); return;
        case FF: form_feed(); return;
        case ESC: escape(at); return;
        default: fail(at, "unsupported byte " + hex_byte(b) + "h"); return;
        }
    }

    void escape(std::size_t at) {
        std::uint8_t c = 0;
        if (!next(at, "ESC sequence", c)) return;
        switch (c) {
        case '2': spacing_ = default_spacing; return;
        case '3': {
            std::uint8_t n = 0;
            if (!next(at, "ESC 3", n)) return;
            spacing_ = n;
            return;
        }
        case 'L': bit_image(at, 1, "ESC L"); return;
        case '*': {
            std::uint8_t m = 0;
            if (!next(at, "ESC *", m)) return;
            const int mode = m;
            if (density_dpi(mode) == 0) {
                fail(at, "unsupported sequence 1B 2A " + hex_byte(static_cast<std::uint8_t>(mode)) +
                             " (bit-image mode " + std::to_string(mode) + ")");
                return;
            }
            bit_image(at, mode, "ESC *");
            return;
        }
        default: fail(at, "unsupported sequence 1B " + hex_byte(c)); return;
        }
    }

    void bit_image(std::size_t at, int mode, const char* name) {
        std::uint8_t n1 = 0, n2 = 0;
        if (!next(at, name, n1) || !next(at, name, n2)) return;
        const std::size_t columns = n1 | static_cast<std::size_t>(n2) << 8;
        const int step = units_per_inch / density_dpi(mode);
        // A line that is full goes on at the start of the next one: the printer starts a new
        // line by itself when data arrives beyond the right end of the line.
        if (x_ >= line_units && columns > 0) line_feed();
        bool dropped = false;
        for (std::size_t i = 0; i < columns; ++i, x_ += step) {
            std::uint8_t bits = 0;
            if (!next(at, name, bits)) return;
            if (x_ >= line_units) {
                dropped = dropped || bits != 0;
                continue;
            }
            if (bits == 0 || sink_ == nullptr) continue;
            const int left = left_margin + x_ / 3;
            const int right = left_margin + (x_ + step) / 3; // exclusive
            for (int k = 0; k < 8; ++k)
                if (bits & (0x80 >> k)) ink(left, right, y_ + k * needle_rows);
        }
        if (dropped)
            res_.warnings.push_back({at, std::string(name) +
                                             ": dots beyond the right end of the 8-inch line "
                                             "left out"});
    }

    // One needle's dot: pixels [left, right) across, needle_rows down from row y.
    void ink(int left, int right, int y) {
        for (int r = y; r < y + needle_rows; ++r) {
            const auto sheet = static_cast<std::size_t>(r / page_height);
            while (sheets_.size() <= sheet) sheets_.emplace_back();
            auto& p = sheets_[sheet];
            const int row = r % page_height;
            for (int x = left; x < right && x < page_width; ++x)
                p.ink[static_cast<std::size_t>(row) * page_width + x] = 1;
        }
    }

    void line_feed() {
        x_ = 0;
        y_ += spacing_;
        while (y_ >= page_height && res_.ok) {
            y_ -= page_height;
            finish_page();
            touched_ = true; // the paper moved onto this sheet
        }
    }

    void form_feed() {
        x_ = 0;
        y_ = 0;
        finish_page();
    }

    void finish_page() {
        touched_ = false;
        if (sink_ == nullptr) {
            ++res_.pages;
            ++page_number_;
            return;
        }
        if (sheets_.empty()) sheets_.emplace_back();
        sheets_.front().number = page_number_++;
        if (!(*sink_)(sheets_.front())) {
            fail(in_.offset(),
                 "page " + std::to_string(sheets_.front().number) + " could not be kept");
            return;
        }
        ++res_.pages;
        sheets_.pop_front();
    }
};

bool encode(std::FILE* f, const page& p) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    std::vector<png_byte> row((page_width + 7) / 8);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, page_width, page_height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Pixels per metre, rounded: 240 dpi is 9449, 216 dpi is 8504.
    png_set_pHYs(png, info, 9449, 8504, PNG_RESOLUTION_METER);
    png_write_info(png, info);
    for (int y = 0; y < page_height; ++y) {
        std::fill(row.begin(), row.end(), png_byte{0xFF}); // white paper
        const std::uint8_t* src = &p.ink[static_cast<std::size_t>(y) * page_width];
        for (int x = 0; x < page_width; ++x)
            if (src[x]) row[x / 8] = static_cast<png_byte>(row[x / 8] & ~(0x80 >> (x % 8)));
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

int density_dpi(int mode) {
    static constexpr int dpi[] = {60, 120, 120, 240, 80, 72, 90};
    return mode >= 0 && mode < 7 ? dpi[mode] : 0;
}

std::string to_string(const diagnostic& d) {
    char head[48];
    std::snprintf(head, sizeof head, "offset %zu (0x%02zX): ", d.offset, d.offset);
    return head + d.text;
}

result render(std::span<const std::uint8_t> stream, const page_sink& sink) {
    return render(
        [stream] {
            return byte_reader(
                [stream, at = std::size_t{0}](std::uint8_t* buf, std::size_t max) mutable {
                    const std::size_t n = std::min(max, stream.size() - at);
                    std::copy_n(stream.data() + at, n, buf);
                    at += n;
                    return n;
                });
        },
        sink, true);
}

result render(const std::function<byte_reader()>& open, const page_sink& sink, bool check_first) {
    if (check_first) {
        // Check the whole stream first, so that no page is handed over for a stream that is
        // not understood to its end.
        result checked = printer(open(), nullptr).run();
        if (!checked.ok) {
            checked.pages = 0;
            return checked;
        }
    }
    return printer(open(), &sink).run();
}

bool write_png(const page& p, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool written = encode(f, p) && !std::ferror(f);
    const bool closed = std::fclose(f) == 0;
    if (!written) {
        errno = EIO;
        return false;
    }
    return closed;
}

} // namespace tarvik::escp
