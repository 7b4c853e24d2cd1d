#include "files/formats/vcd_reader.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

namespace tarvik::formats {
namespace {

struct token {
    std::string_view text;
    std::size_t line = 0;
};

// Splits the text at white space, keeping the line of each token.
class tokenizer {
public:
    explicit tokenizer(std::string_view text) : text_(text) {}

    bool next(token& t) {
        while (pos_ < text_.size() && is_space(text_[pos_])) {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
        }
        if (pos_ >= text_.size()) return false;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
        t.text = text_.substr(start, pos_ - start);
        t.line = line_;
        return true;
    }
    std::size_t line() const { return line_; }

private:
    static bool is_space(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

struct string_hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

bool parse_u64(std::string_view s, std::uint64_t& v) {
    if (s.empty()) return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && p == s.data() + s.size();
}

bool parse_int(std::string_view s, int& v) {
    if (s.empty()) return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && p == s.data() + s.size();
}

std::string show(std::string_view s) {
    // Problems quote what they found; keep the line short and printable.
    std::string out;
    for (char c : s.substr(0, 40)) {
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u < 0x7F) ? c : '?';
    }
    if (s.size() > 40) out += "...";
    return out;
}

bool is_ignored_type(std::string_view type) {
    return type == "real" || type == "realtime" || type == "event" || type == "string" ||
           type == "shortreal";
}

class parser {
public:
    parser(std::string_view text, vcd_error& error) : tok_(text), error_(error) {}

    std::optional<vcd_dump> run() {
        token t;
        bool definitions_done = false;
        while (tok_.next(t)) {
            if (!definitions_done) {
                if (t.text == "$enddefinitions") {
                    if (!skip_to_end(t)) return std::nullopt;
                    definitions_done = true;
                } else if (t.text == "$timescale") {
                    if (!read_timescale(t)) return std::nullopt;
                } else if (t.text == "$scope") {
                    if (!read_scope(t)) return std::nullopt;
                } else if (t.text == "$upscope") {
                    if (scopes_.empty()) return fail(t.line, "$upscope without an open $scope");
                    scopes_.pop_back();
                    if (!skip_to_end(t)) return std::nullopt;
                } else if (t.text == "$var") {
                    if (!read_var(t)) return std::nullopt;
                } else if (t.text == "$end") {
                    return fail(t.line, "$end without a section to close");
                } else if (!t.text.empty() && t.text[0] == '$') {
                    // $date, $version, $comment and sections this reader has no use for.
                    if (!skip_to_end(t)) return std::nullopt;
                } else {
                    return fail(t.line, "no $enddefinitions before \"" + show(t.text) + "\"");
                }
            } else if (!read_value_token(t)) {
                return std::nullopt;
            }
        }
        if (!definitions_done) return fail(tok_.line(), "no $enddefinitions");
        if (!dump_.has_time) {
            for (auto& c : dump_.changes) c.time = 0;
        }
        return std::move(dump_);
    }

private:
    std::nullopt_t fail(std::size_t line, std::string problem) {
        error_.line = line;
        error_.problem = std::move(problem);
        return std::nullopt;
    }

    // Reads the tokens of a section up to its $end; the section started at `open`.
    bool collect(const token& open, std::vector<token>& out) {
        token t;
        while (tok_.next(t)) {
            if (t.text == "$end") return true;
            out.push_back(t);
        }
        fail(open.line, std::string(open.text) + " without $end");
        return false;
    }

    bool skip_to_end(const token& open) {
        token t;
        while (tok_.next(t)) {
            if (t.text == "$end") return true;
        }
        fail(open.line, std::string(open.text) + " without $end");
        return false;
    }

    bool read_timescale(const token& open) {
        std::vector<token> parts;
        if (!collect(open, parts)) return false;
        std::string all;
        for (const auto& p : parts) all += p.text;
        std::size_t digits = 0;
        while (digits < all.size() && all[digits] >= '0' && all[digits] <= '9') ++digits;
        const std::string_view number = std::string_view(all).substr(0, digits);
        const std::string_view unit = std::string_view(all).substr(digits);
        std::uint64_t mult = 0;
        if (number == "1")
            mult = 1;
        else if (number == "10")
            mult = 10;
        else if (number == "100")
            mult = 100;
        std::uint64_t unit_fs = 0;
        if (unit == "s")
            unit_fs = 1'000'000'000'000'000ULL;
        else if (unit == "ms")
            unit_fs = 1'000'000'000'000ULL;
        else if (unit == "us")
            unit_fs = 1'000'000'000ULL;
        else if (unit == "ns")
            unit_fs = 1'000'000ULL;
        else if (unit == "ps")
            unit_fs = 1'000ULL;
        else if (unit == "fs")
            unit_fs = 1ULL;
        if (mult == 0 || unit_fs == 0) {
            fail(open.line, "bad $timescale \"" + show(all) +
                                "\" (1, 10 or 100 followed by s, ms, us, ns, ps or fs)");
            return false;
        }
        dump_.unit_fs = mult * unit_fs;
        dump_.timescale_given = true;
        return true;
    }

    bool read_scope(const token& open) {
        std::vector<token> parts;
        if (!collect(open, parts)) return false;
        // $scope TYPE NAME $end; tolerate a missing type.
        if (parts.empty()) {
            fail(open.line, "$scope without a name");
            return false;
        }
        scopes_.emplace_back(parts.back().text);
        return true;
    }

    bool read_var(const token& open) {
        std::vector<token> parts;
        if (!collect(open, parts)) return false;
        if (parts.size() < 4) {
            fail(open.line, "$var needs a type, a size, an identifier and a name");
            return false;
        }
        vcd_var v;
        v.type = std::string(parts[0].text);
        v.ignored = is_ignored_type(v.type);
        std::uint64_t size = 0;
        if (!parse_u64(parts[1].text, size)) {
            fail(parts[1].line, "bad $var size \"" + show(parts[1].text) + "\"");
            return false;
        }
        if (!v.ignored) {
            if (size == 0) {
                fail(parts[1].line, "$var of size 0");
                return false;
            }
            if (size > 64) {
                fail(parts[1].line, "wire wider than 64 bits (" + show(parts[1].text) + ")");
                return false;
            }
        }
        v.width = v.ignored ? 0 : static_cast<std::uint32_t>(size);
        const std::string_view id = parts[2].text;

        // The reference, with the range either attached ("data[7:0]") or apart ("[7:0]").
        std::string rest;
        for (std::size_t i = 3; i < parts.size(); ++i) rest += parts[i].text;
        const std::size_t bracket = rest.find('[');
        v.reference = rest.substr(0, bracket);
        if (v.reference.empty()) {
            fail(parts[3].line, "$var without a name");
            return false;
        }
        if (bracket != std::string::npos) {
            const std::string_view range = std::string_view(rest).substr(bracket);
            if (range.size() < 3 || range.back() != ']') {
                fail(parts[3].line, "bad range \"" + show(range) + "\"");
                return false;
            }
            const std::string_view inside = range.substr(1, range.size() - 2);
            const std::size_t colon = inside.find(':');
            int msb = 0, lsb = 0;
            bool ok = false;
            if (colon == std::string_view::npos) {
                ok = parse_int(inside, msb);
                lsb = msb;
            } else {
                ok = parse_int(inside.substr(0, colon), msb) &&
                     parse_int(inside.substr(colon + 1), lsb);
            }
            if (!ok) {
                fail(parts[3].line, "bad range \"" + show(range) + "\"");
                return false;
            }
            v.has_range = true;
            v.msb = msb;
            v.lsb = lsb;
        }
        std::string scope;
        for (const auto& s : scopes_) {
            if (!scope.empty()) scope += '.';
            scope += s;
        }
        v.scope = std::move(scope);

        const auto found = ids_.find(id);
        if (found == ids_.end()) {
            v.signal = static_cast<std::uint32_t>(dump_.signals.size());
            dump_.signals.push_back({std::string(id), v.width, v.ignored});
            ids_.emplace(std::string(id), v.signal);
        } else {
            v.signal = found->second;
            const vcd_signal& s = dump_.signals[v.signal];
            if (s.width != v.width || s.ignored != v.ignored) {
                fail(parts[2].line,
                     "identifier " + show(id) + " declared again with another size or type");
                return false;
            }
        }
        dump_.vars.push_back(std::move(v));
        return true;
    }

    bool lookup(const token& at, std::string_view id, std::uint32_t& signal) {
        if (id.empty()) {
            fail(at.line, "value change \"" + show(at.text) + "\" without an identifier");
            return false;
        }
        const auto found = ids_.find(id);
        if (found == ids_.end()) {
            fail(at.line, "undeclared identifier " + show(id));
            return false;
        }
        signal = found->second;
        return true;
    }

    void add_change(std::uint32_t signal, std::uint64_t value) {
        dump_.changes.push_back({time_, signal, value});
    }

    // A vector value, leftmost character the most significant bit. Shorter values are
    // extended on the left with 0 (with x or z when the leftmost character is one).
    bool vector_value(const token& at, std::string_view digits, std::uint32_t width,
                      std::uint64_t& value) {
        if (digits.empty()) {
            fail(at.line, "empty vector value");
            return false;
        }
        for (char c : digits) {
            if (c != '0' && c != '1' && c != 'x' && c != 'X' && c != 'z' && c != 'Z') {
                fail(at.line, "bad vector value \"" + show(at.text) + "\"");
                return false;
            }
        }
        // Extra digits on the left are tolerated while they are 0.
        while (digits.size() > width) {
            if (digits.front() != '0') {
                fail(at.line, "value \"" + show(at.text) + "\" wider than its " +
                                  std::to_string(width) + "-bit wire");
                return false;
            }
            digits.remove_prefix(1);
        }
        value = 0;
        for (char c : digits) {
            value <<= 1;
            if (c == '1')
                value |= 1;
            else if (c != '0')
                ++dump_.xz_bits;
        }
        const char lead = digits.front();
        if (lead != '0' && lead != '1') dump_.xz_bits += width - digits.size();
        return true;
    }

    bool read_value_token(const token& t) {
        const std::string_view s = t.text;
        const char c = s[0];
        if (c == '#') {
            std::uint64_t time = 0;
            if (!parse_u64(s.substr(1), time)) {
                fail(t.line, "bad time \"" + show(s) + "\"");
                return false;
            }
            if (dump_.has_time && time < time_) {
                fail(t.line, "time goes backwards (#" + std::to_string(time) + " after #" +
                                 std::to_string(time_) + ")");
                return false;
            }
            if (!dump_.has_time) {
                // Changes read before the first time belong to it.
                for (auto& ch : dump_.changes) ch.time = time;
                dump_.has_time = true;
                dump_.first_time = time;
            }
            time_ = time;
            dump_.last_time = time;
            return true;
        }
        if (c == '$') {
            if (s == "$dumpvars" || s == "$dumpall" || s == "$dumpon" || s == "$dumpoff" ||
                s == "$end")
                return true; // the changes inside are ordinary ones
            if (s == "$var" || s == "$scope" || s == "$upscope" || s == "$timescale" ||
                s == "$enddefinitions") {
                fail(t.line, std::string(s) + " after $enddefinitions");
                return false;
            }
            return skip_to_end(t); // $comment and the like
        }
        if (c == '0' || c == '1' || c == 'x' || c == 'X' || c == 'z' || c == 'Z') {
            std::uint32_t signal = 0;
            if (!lookup(t, s.substr(1), signal)) return false;
            const vcd_signal& sig = dump_.signals[signal];
            if (sig.ignored) {
                ++dump_.ignored_changes; // an event firing, or a scalar on a real
                return true;
            }
            std::uint64_t value = 0;
            if (c == '1')
                value = 1;
            else if (c != '0')
                dump_.xz_bits += sig.width;
            add_change(signal, value);
            return true;
        }
        if (c == 'b' || c == 'B' || c == 'r' || c == 'R' || c == 's' || c == 'S') {
            token id;
            if (!tok_.next(id)) {
                fail(t.line, "value \"" + show(s) + "\" without an identifier");
                return false;
            }
            std::uint32_t signal = 0;
            if (!lookup(id, id.text, signal)) return false;
            const vcd_signal& sig = dump_.signals[signal];
            if (c == 'b' || c == 'B') {
                if (sig.ignored) {
                    ++dump_.ignored_changes;
                    return true;
                }
                std::uint64_t value = 0;
                if (!vector_value(t, s.substr(1), sig.width, value)) return false;
                add_change(signal, value);
                return true;
            }
            // Real and string values: read and dropped.
            if (!sig.ignored) {
                fail(t.line, "real or string value for the bit wire " + show(id.text));
                return false;
            }
            ++dump_.ignored_changes;
            return true;
        }
        fail(t.line, "unexpected \"" + show(s) + "\"");
        return false;
    }

    tokenizer tok_;
    vcd_error& error_;
    vcd_dump dump_;
    std::vector<std::string> scopes_;
    std::unordered_map<std::string, std::uint32_t, string_hash, std::equal_to<>> ids_;
    std::uint64_t time_ = 0;
};

} // namespace

std::optional<vcd_dump> parse_vcd(std::string_view text, vcd_error& error) {
    error = {};
    return parser(text, error).run();
}

std::optional<vcd_dump> read_vcd_file(const std::string& path, vcd_error& error) {
    error = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error.problem = std::string("cannot open: ") + std::strerror(errno);
        return std::nullopt;
    }
    struct closer {
        std::FILE* f;
        ~closer() { std::fclose(f); }
    } close_on_return{f};
    // The C library opens a directory for reading; no read then succeeds on it.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        error.problem = "is a directory, not a value change dump";
        return std::nullopt;
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
        text.append(chunk, n);
        if (n == sizeof chunk) continue;
        if (std::ferror(f)) {
            error.problem = std::string("cannot read: ") + std::strerror(errno);
            return std::nullopt;
        }
        break;
    }
    return parse_vcd(text, error);
}

std::string format_vcd_error(std::string_view path, const vcd_error& error) {
    std::string out(path);
    if (error.line != 0) out += ":" + std::to_string(error.line);
    out += ": " + error.problem;
    return out;
}

std::vector<vcd_wire> vcd_wires(const vcd_dump& dump) {
    std::vector<vcd_wire> wires;
    for (std::uint32_t i = 0; i < dump.vars.size(); ++i) {
        const vcd_var& v = dump.vars[i];
        if (v.ignored) continue;
        for (std::uint32_t bit = 0; bit < v.width; ++bit) {
            vcd_wire w;
            w.name = v.reference;
            if (v.width > 1) {
                // Bit `bit` from the right; its index runs from lsb towards msb.
                long index = bit;
                if (v.has_range) index = v.msb >= v.lsb ? long{v.lsb} + bit : long{v.lsb} - bit;
                w.name += "[" + std::to_string(index) + "]";
            } else if (v.has_range) {
                w.name += "[" + std::to_string(v.msb) + "]";
            }
            w.full_name = v.scope.empty() ? w.name : v.scope + "." + w.name;
            w.var = i;
            w.signal = v.signal;
            w.bit = bit;
            wires.push_back(std::move(w));
        }
    }
    return wires;
}

std::vector<vcd_word_change> vcd_word_timeline(const vcd_dump& dump,
                                               const std::vector<vcd_wire>& wires,
                                               const int (&wire_of_bit)[16]) {
    // For each signal, the (word bit, signal bit) pairs it feeds.
    struct feed {
        int word_bit;
        std::uint32_t signal_bit;
    };
    std::vector<std::vector<feed>> feeds(dump.signals.size());
    for (int k = 0; k < 16; ++k) {
        const int w = wire_of_bit[k];
        if (w < 0 || static_cast<std::size_t>(w) >= wires.size()) continue;
        const vcd_wire& wire = wires[static_cast<std::size_t>(w)];
        feeds[wire.signal].push_back({k, wire.bit});
    }
    std::vector<vcd_word_change> out;
    std::uint16_t word = 0;
    out.push_back({dump.first_time, 0});
    for (const vcd_change& c : dump.changes) {
        const auto& f = feeds[c.signal];
        if (f.empty()) continue;
        std::uint16_t next = word;
        for (const feed& x : f) {
            const auto mask = static_cast<std::uint16_t>(1u << x.word_bit);
            if ((c.value >> x.signal_bit) & 1u)
                next = static_cast<std::uint16_t>(next | mask);
            else
                next = static_cast<std::uint16_t>(next & ~mask);
        }
        if (out.back().time == c.time) {
            out.back().word = next;
        } else if (next != word) {
            out.push_back({c.time, next});
        }
        word = next;
    }
    // Collapsing at one time may leave entries equal to their predecessor; drop them.
    std::vector<vcd_word_change> tidy;
    tidy.reserve(out.size());
    for (const auto& e : out) {
        if (!tidy.empty() && tidy.back().word == e.word) continue;
        tidy.push_back(e);
    }
    return tidy;
}

void vcd_sample_words(const vcd_dump& dump, const std::vector<vcd_word_change>& timeline,
                      const sample_period& period,
                      std::array<std::uint16_t, dataset_words>& words) {
    std::size_t e = 0;
    for (int n = 0; n < dataset_words; ++n) {
        const std::uint64_t at_fs = static_cast<std::uint64_t>(n) * period.ticks *
                                    period.unit_fs; // below 2^63 for every timebase
        const std::uint64_t at_units = at_fs / dump.unit_fs;
        while (e + 1 < timeline.size() && timeline[e + 1].time - dump.first_time <= at_units) ++e;
        words[static_cast<std::size_t>(n)] = timeline[e].word;
    }
}

} // namespace tarvik::formats
