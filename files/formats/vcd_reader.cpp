#include "files/formats/vcd_reader.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unordered_map>

namespace tarvik::formats {
namespace {

constexpr bool space_table_entry(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
struct space_table {
    bool is[256];
    constexpr space_table() : is() {
        for (int c = 0; c < 256; ++c) is[c] = space_table_entry(static_cast<unsigned char>(c));
    }
};
constexpr space_table spaces;
inline bool is_space(char c) {
    return spaces.is[static_cast<unsigned char>(c)];
}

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

// Identifier codes to signals without hashing a string per change: codes of one or two
// printable characters (all a dump of up to 8 836 identifiers needs) index a table
// directly; codes of up to seven bytes are packed into one integer in an open-addressed
// table; longer ones go to a map.
class id_table {
public:
    static constexpr std::uint32_t none = 0xFFFFFFFFu;

    id_table() : direct_(94 + 94 * 94, none) {}

    // The signal of a one-character code, given as the character less 33 (below 94).
    std::uint32_t direct(unsigned code) const { return direct_[code]; }

    std::uint32_t find(std::string_view id) const {
        const std::size_t n = id.size();
        if (n == 1) {
            const unsigned c = static_cast<unsigned char>(id[0]) - 33u;
            if (c < 94) return direct_[c];
        } else if (n == 2) {
            const unsigned a = static_cast<unsigned char>(id[0]) - 33u;
            const unsigned b = static_cast<unsigned char>(id[1]) - 33u;
            if (a < 94 && b < 94) return direct_[94 + a * 94 + b];
        }
        if (n == 0) return none;
        if (n <= 7) {
            if (keys_.empty()) return none;
            const std::uint64_t key = pack(id);
            for (std::size_t i = slot(key);; i = (i + 1) & (keys_.size() - 1)) {
                if (keys_[i] == key) return values_[i];
                if (keys_[i] == 0) return none;
            }
        }
        const auto found = long_.find(id);
        return found == long_.end() ? none : found->second;
    }

    void insert(std::string_view id, std::uint32_t signal) {
        const std::size_t n = id.size();
        if (n == 1) {
            const unsigned c = static_cast<unsigned char>(id[0]) - 33u;
            if (c < 94) {
                direct_[c] = signal;
                return;
            }
        } else if (n == 2) {
            const unsigned a = static_cast<unsigned char>(id[0]) - 33u;
            const unsigned b = static_cast<unsigned char>(id[1]) - 33u;
            if (a < 94 && b < 94) {
                direct_[94 + a * 94 + b] = signal;
                return;
            }
        }
        if (n >= 1 && n <= 7) {
            if ((count_ + 1) * 2 > keys_.size()) grow();
            put(pack(id), signal);
            ++count_;
            return;
        }
        long_.emplace(std::string(id), signal);
    }

private:
    static std::uint64_t pack(std::string_view id) {
        std::uint64_t key = static_cast<std::uint64_t>(id.size()) << 56;
        for (std::size_t i = 0; i < id.size(); ++i)
            key |= static_cast<std::uint64_t>(static_cast<unsigned char>(id[i])) << (8 * i);
        return key;
    }
    std::size_t slot(std::uint64_t key) const {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void put(std::uint64_t key, std::uint32_t signal) {
        std::size_t i = slot(key);
        while (keys_[i] != 0 && keys_[i] != key) i = (i + 1) & (keys_.size() - 1);
        keys_[i] = key;
        values_[i] = signal;
    }
    void grow() {
        const std::size_t size = keys_.empty() ? 64 : keys_.size() * 2;
        std::vector<std::uint64_t> old_keys(size, 0);
        std::vector<std::uint32_t> old_values(size, none);
        old_keys.swap(keys_);
        old_values.swap(values_);
        shift_ = 64;
        for (std::size_t s = size; s > 1; s >>= 1) --shift_;
        for (std::size_t i = 0; i < old_keys.size(); ++i)
            if (old_keys[i] != 0) put(old_keys[i], old_values[i]);
    }

    std::vector<std::uint32_t> direct_;
    std::vector<std::uint64_t> keys_; // 0: free
    std::vector<std::uint32_t> values_;
    std::size_t count_ = 0;
    int shift_ = 64;
    std::unordered_map<std::string, std::uint32_t, string_hash, std::equal_to<>> long_;
};

} // namespace

std::string vcd_scope_path(const vcd_declarations& d, std::uint32_t scope_id) {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t s = scope_id; s != vcd_no_scope && s < d.scopes.size();
         s = d.scopes[s].parent)
        chain.push_back(s);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) path += '.';
        path += d.scopes[*it].name;
    }
    return path;
}

// --- The reader ----------------------------------------------------------------------------
struct vcd_reader::impl {
    explicit impl(vcd_consumer& consumer) : c(consumer) {}

    enum class mode : std::uint8_t { top, skip, collect, want_id };
    enum class section : std::uint8_t { other, timescale, scope, var, enddefinitions };

    struct part {
        std::string text;
        std::size_t line;
    };

    vcd_consumer& c;
    vcd_declarations d;
    id_table ids;
    std::vector<std::uint8_t> sig_ignored; // d.signals[i].ignored, packed for the changes
    vcd_error err;
    bool failed = false;
    bool defs_done = false;
    std::uint32_t scope_now = vcd_no_scope;

    // The word cut by the end of the last piece.
    std::string carry;
    std::size_t carry_line = 0;
    std::uint64_t carry_offset = 0;
    std::size_t line = 1;
    std::uint64_t base = 0; // offset of the piece being read

    std::size_t tok_line = 1; // the word being handled
    std::uint64_t tok_offset = 0;

    mode m = mode::top;
    section sec = section::other;
    std::string open_text; // the section being read or skipped, for "... without $end"
    std::size_t open_line = 0;
    std::vector<part> parts;
    std::size_t parts_chars = 0;
    std::string pending; // a b/r/s value waiting for its identifier
    std::size_t pending_line = 0;

    bool has_time = false;
    std::uint64_t first = 0, last = 0, now = 0;
    std::uint64_t xz = 0, ignored = 0;
    std::string consumer_problem;

    // A change handed on: into the consumer's word where it keeps one, else to change().
    void hand_on(std::uint32_t sig, std::uint64_t value) {
        const vcd_follow* follows = c.follows();
        if (follows != nullptr) {
            const vcd_follow& f = follows[sig];
            if (!f.other) {
                std::uint16_t& w = *c.follow_word();
                w = static_cast<std::uint16_t>((w & ~f.mask) |
                                               (((value >> f.right) << f.left) & f.mask));
                return;
            }
        }
        c.change(sig, value);
    }

    // --- The body's commonest words, read in one tight loop ---
    // What a change of a one-character identifier does, by the character: kept in the
    // consumer's word (in_place), handed to change() (call), or left to the general way
    // (undeclared, an ignored variable).
    enum class fast_kind : std::uint8_t { in_place, call, general };
    struct fast_entry {
        std::uint16_t mask = 0;
        std::uint8_t right = 0;
        std::uint8_t left = 0;
        fast_kind kind = fast_kind::general;
        std::uint8_t width = 0;
        std::uint32_t signal = 0;
    };
    std::array<fast_entry, 256> fast{};
    std::uint16_t spare_word = 0; // the word of a consumer that keeps none

    fast_entry entry_of(std::uint32_t sig) const {
        fast_entry e;
        if (sig == id_table::none || sig_ignored[sig]) return e;
        e.signal = sig;
        e.width = static_cast<std::uint8_t>(d.signals[sig].width);
        const vcd_follow* follows = c.follows();
        if (follows == nullptr || follows[sig].other) {
            e.kind = fast_kind::call;
            return e;
        }
        const vcd_follow& f = follows[sig];
        e.mask = f.mask;
        e.right = f.right;
        e.left = f.left;
        e.kind = fast_kind::in_place;
        return e;
    }

    // Once the consumer knows its word (after declared).
    void build_fast_table() {
        for (unsigned ch = 0; ch < 256; ++ch) {
            const unsigned code = ch - 33u;
            fast[ch] = entry_of(code < 94 ? ids.direct(code) : id_table::none);
        }
    }

    // Enough bytes after a word's start for every word this loop takes whole (a 64-digit
    // value, its white space and a 16-character identifier): it never looks past them.
    static constexpr std::size_t lookahead = 128;

    // The x and z digits of a vector value; false when a digit is none of 0 1 x X z Z.
    static bool count_xz(const char* from, const char* to, std::uint64_t& count) {
        for (const char* k = from; k < to; ++k) {
            const char dgt = *k;
            if (dgt == '0' || dgt == '1') continue;
            if (dgt != 'x' && dgt != 'X' && dgt != 'z' && dgt != 'Z') return false;
            ++count;
        }
        return true;
    }

    // The digits of a vector value from `from`, leftmost the most significant bit, up to
    // the first character below '!' or the 64th: where they end. The value takes bit 0 of
    // each digit ('0' and '1' differ in bit 0 alone, and x, X, z, Z have it clear);
    // `others` tells of a digit other than 0 and 1. Reads at most 72 bytes from `from`.
    [[gnu::always_inline]] static const char* read_digits(const char* from, std::uint64_t& value,
                                                          bool& others) {
        const char* q = from;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight digits at a time: the first byte below '!' ends them, the low bits are
            // gathered into one byte with the first digit on top.
            constexpr std::uint64_t ones = 0x0101010101010101ull;
            while (q - from < 64) {
                std::uint64_t x = 0;
                std::memcpy(&x, q, 8);
                const std::uint64_t low = (x - 0x21 * ones) & ~x & (0x80 * ones);
                const unsigned len =
                    low == 0 ? 8u : static_cast<unsigned>(std::countr_zero(low)) / 8;
                const std::uint64_t keep = len == 8 ? ~0ull : (std::uint64_t{1} << (8 * len)) - 1;
                if ((((x | ones) ^ (0x31 * ones)) & keep) != 0) others = true;
                const std::uint64_t bits = ((x & ones & keep) * 0x8040201008040201ull) >> 56;
                value = len == 0 ? value : (value << len) | (bits >> (8 - len));
                q += len;
                if (len < 8) break;
            }
        } else {
            while (static_cast<unsigned char>(*q) > ' ' && q - from < 64) {
                const auto dgt = static_cast<unsigned char>(*q);
                value = value << 1 | (dgt & 1u);
                others |= ((dgt | 1u) ^ static_cast<unsigned char>('1')) != 0;
                ++q;
            }
        }
        return q;
    }

    // The decimal digits from `from`, at most 19 of them (below 2^64): where they end.
    // Reads at most 24 bytes from `from`.
    [[gnu::always_inline]] static const char* read_time(const char* from, std::uint64_t& time) {
        if constexpr (std::endian::native == std::endian::little) {
            // Up to sixteen digits eight at a time; the first byte that is no digit ends
            // them.
            constexpr std::uint64_t ones = 0x0101010101010101ull;
            auto digits_in = [](std::uint64_t x) {
                // A byte is a digit when it is at least '0' and adding 0x46 keeps it below
                // 0x80 (at most '9'); its top bit is clear.
                const std::uint64_t no_digit =
                    ((x - 0x30 * ones) | (x + 0x46 * ones) | x) & (0x80 * ones);
                return no_digit == 0 ? 8u : static_cast<unsigned>(std::countr_zero(no_digit)) / 8;
            };
            auto value_of = [](std::uint64_t x, unsigned len) {
                // The first `len` bytes as digits, put at the top with '0's below them.
                if (len < 8) x = (x << (8 * (8 - len))) | ((0x30 * ones) >> (8 * len));
                x -= 0x30 * ones;
                x = x * 10 + (x >> 8);
                x = (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
                     (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
                    32;
                return x;
            };
            std::uint64_t x = 0;
            std::memcpy(&x, from, 8);
            const unsigned len = digits_in(x);
            if (len == 0) return from;
            if (len < 8) {
                time = value_of(x, len);
                return from + len;
            }
            std::uint64_t y = 0;
            std::memcpy(&y, from + 8, 8);
            const unsigned more = digits_in(y);
            if (more < 8) {
                static constexpr std::uint64_t tens[8] = {1,     10,     100,     1000,
                                                          10000, 100000, 1000000, 10000000};
                time = value_of(x, 8) * tens[more] + (more == 0 ? 0 : value_of(y, more));
                return from + 8 + more;
            }
        }
        const char* q = from;
        std::uint64_t t = 0;
        while (q - from < 19) {
            const unsigned dgt = static_cast<unsigned char>(*q) - '0';
            if (dgt > 9) break;
            t = t * 10 + dgt;
            ++q;
        }
        time = t;
        return q;
    }

    // The loop's view of the time steps: mostly a time has as many digits as the last
    // one and the same ones before its last eight. Such a time is read where it stands,
    // its last eight digits compared as text with the last time's and the consumer's wake
    // time's (for digits of one length the order of the text is the order of the
    // values); it becomes a number only when the consumer is told. Any other time is
    // read as a number and makes the view anew.
    struct time_view {
        unsigned len = 0;            // its digits, 1 to 16; 0: every time read as a number
        unsigned tail_at = 0;        // where its last (at most) eight digits start
        std::uint64_t lead_mask = 0; // the bytes before them, as loaded
        std::uint64_t tail_mask = 0; // their bytes, as loaded
        std::uint64_t lead = 0;      // the digits before them, as loaded
        std::uint64_t tail = 0;      // the last time's last digits, top byte first
        std::uint64_t wake = 0;      // the wake time's, or 0 (due) or ~0 (not at this lead)
    };
    static unsigned decimal_length(std::uint64_t t) {
        unsigned n = 1;
        for (; t >= 10; t /= 10) ++n;
        return n;
    }
    static std::uint64_t bytes_mask(unsigned n) {
        return n >= 8 ? ~0ull : (std::uint64_t{1} << (8 * n)) - 1;
    }
    // `t`'s digits, `len` of them (zeros before), as the view loads them.
    static void load_digits(std::uint64_t t, const time_view& v, std::uint64_t& lead,
                            std::uint64_t& tail) {
        char digits[24] = {};
        for (unsigned k = v.len; k-- > 0; t /= 10) digits[k] = static_cast<char>('0' + t % 10);
        std::memcpy(&lead, digits, 8);
        std::memcpy(&tail, digits + v.tail_at, 8);
        lead &= v.lead_mask;
        tail = __builtin_bswap64(tail & v.tail_mask);
    }
    // The wake time `t` against the view's lead.
    static std::uint64_t wake_of(std::uint64_t t, const time_view& v) {
        // Those who take every step or none ask for 0 or the last time.
        if (t == 0) return 0;
        if (t == UINT64_MAX || decimal_length(t) > v.len) return ~0ull;
        std::uint64_t lead = 0, tail = 0;
        load_digits(t, v, lead, tail);
        if (lead == v.lead) return tail;
        return __builtin_bswap64(lead) < __builtin_bswap64(v.lead) ? 0 : ~0ull;
    }
    // The view of the time `t` written with `len` digits.
    static time_view view_of(std::uint64_t t, std::size_t len, std::uint64_t wake_time) {
        time_view v;
        if constexpr (std::endian::native == std::endian::little) {
            if (len == 0 || len > 16) return v;
            v.len = static_cast<unsigned>(len);
            v.tail_at = v.len > 8 ? v.len - 8 : 0;
            v.lead_mask = bytes_mask(v.tail_at);
            v.tail_mask = bytes_mask(v.len);
            load_digits(t, v, v.lead, v.tail);
            v.wake = wake_of(wake_time, v);
        }
        return v;
    }
    static std::uint64_t time_of(const time_view& v) {
        std::uint64_t t = 0;
        for (unsigned i = 0; i < v.tail_at; ++i) t = t * 10 + ((v.lead >> (8 * i)) & 0xFF) - '0';
        for (unsigned i = 0; i < v.len - v.tail_at; ++i)
            t = t * 10 + ((v.tail >> (56 - 8 * i)) & 0xFF) - '0';
        return t;
    }
    // A time at `from` with the view's length and lead, white space after it: its last
    // digits, top byte first, in `tail`. Reads at most 16 bytes from `from`.
    [[gnu::always_inline]] static bool read_time(const char* from, const time_view& v,
                                                 std::uint64_t& tail) {
        constexpr std::uint64_t ones = 0x0101010101010101ull;
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, from, 8);
        std::memcpy(&y, from + v.tail_at, 8);
        // A byte is a digit when it is at least '0' and adding 0x46 keeps it below 0x80
        // (at most '9'); its top bit is clear. A byte's carry or borrow only reaches the
        // bytes after it.
        const std::uint64_t no_digit =
            ((y - 0x30 * ones) | (y + 0x46 * ones) | y) & (0x80 * ones) & v.tail_mask;
        if (v.len == 0 || (x & v.lead_mask) != v.lead || !is_space(from[v.len]) || no_digit != 0)
            return false;
        tail = __builtin_bswap64(y & v.tail_mask);
        return true;
    }

    // Reads on from s[i] while a word starts before s[stop] (stop + lookahead <= the
    // piece's length): changes of bit wires and vectors, time steps. It stops at white
    // space reaching stop, or at a word it leaves to the general way (anything unusual,
    // every refusal, the first time step), which then reads it as it would have. Answers
    // where it stopped; false in `ok` when the consumer stopped the reading.
    std::size_t scan(const char* s, std::size_t i, std::size_t stop, bool& ok) {
        const char* p = s + i;
        const char* const end = s + stop;
        word_at = c.follow_word() != nullptr ? c.follow_word() : &spare_word;
        std::uint16_t w = *word_at;
        std::size_t ln = line;
        std::uint64_t wake_time = c.wake_time();
        std::uint64_t wake_offset = c.wake_offset();
        // The time so far, kept here while the loop runs (the first time step goes the
        // general way).
        const bool timed = has_time;
        std::uint64_t time_now = now;
        time_view view = view_of(time_now, decimal_length(time_now), wake_time);
        const std::uint64_t piece_at = base;
        ok = true;
        for (;;) {
            // Mostly one newline between two words.
            if (*p == '\n' && !is_space(p[1])) {
                ++ln;
                ++p;
            } else {
                while (p < end && is_space(*p)) {
                    ln += *p == '\n';
                    ++p;
                }
            }
            if (p >= end) break;
            const auto ch = static_cast<unsigned char>(*p);
            if ((ch | 1u) == '1') {
                // 0ID or 1ID; a white space character has no entry, so "0 " goes on below.
                const fast_entry& e = fast[static_cast<unsigned char>(p[1])];
                if (e.kind == fast_kind::in_place && is_space(p[2])) {
                    w = set_bits(w, e, ch & 1u);
                    p += 2;
                    continue;
                }
                const step next = other_scalar(p, w);
                if (next.at == nullptr) break;
                w = next.word;
                p = next.at;
                continue;
            }
            if (ch == '#') {
                const char* q = p + 1 + view.len;
                std::uint64_t tail = 0;
                bool due = false;
                if (read_time(p + 1, view, tail)) [[likely]] {
                    if (!timed || tail < view.tail) break;
                    view.tail = tail;
                    due = tail >= view.wake;
                } else {
                    std::uint64_t time = 0;
                    q = read_time(p + 1, time);
                    if (q == p + 1 || !is_space(*q) || !timed) break;
                    if (time < (view.len != 0 ? time_of(view) : time_now)) break;
                    time_now = time;
                    view = view_of(time, static_cast<std::size_t>(q - p - 1), wake_time);
                    due = time >= wake_time;
                }
                const std::uint64_t offset = piece_at + static_cast<std::uint64_t>(p - s);
                if (due || offset >= wake_offset) [[unlikely]] {
                    const std::uint64_t time = view.len != 0 ? time_of(view) : time_now;
                    *word_at = w;
                    now = last = time;
                    if (!wake(time, offset, ln)) {
                        line = ln;
                        ok = false;
                        return static_cast<std::size_t>(q - s);
                    }
                    w = *word_at;
                    wake_time = c.wake_time();
                    wake_offset = c.wake_offset();
                    view.wake = wake_of(wake_time, view);
                }
                p = q;
                continue;
            }
            if ((ch | 0x20u) == 'b') {
                // bDIGITS ID: at its plainest, 0 and 1 digits, one space, an identifier of
                // one character kept in the word.
                const char* const from = p + 1;
                std::uint64_t value = 0;
                bool others = false;
                const char* const to = read_digits(from, value, others);
                if (*to == ' ' && to != from && !others) {
                    const fast_entry& e = fast[static_cast<unsigned char>(to[1])];
                    if (e.kind == fast_kind::in_place && is_space(to[2]) &&
                        static_cast<std::size_t>(to - from) <= e.width) {
                        w = set_bits(w, e, value);
                        p = to + 2;
                        continue;
                    }
                }
                const step next = other_vector(from, to, value, others, w);
                if (next.at == nullptr) break;
                w = next.word;
                ln += next.newlines;
                p = next.at;
                continue;
            }
            break;
        }
        *word_at = w;
        line = ln;
        if (timed) now = last = view.len != 0 ? time_of(view) : time_now;
        return static_cast<std::size_t>(p - s);
    }

    static std::uint16_t set_bits(std::uint16_t w, const fast_entry& e, std::uint64_t value) {
        return static_cast<std::uint16_t>((w & ~e.mask) |
                                          (((value >> e.right) << e.left) & e.mask));
    }

    // What the loop's less common words leave: where it goes on (null: the word is left to
    // the general way), the word, the newlines passed.
    struct step {
        const char* at = nullptr;
        std::uint16_t word = 0;
        std::uint32_t newlines = 0;
    };
    std::uint16_t* word_at = &spare_word; // the consumer's word, while scan runs

    std::uint16_t apply(const fast_entry& e, std::uint64_t value, std::uint16_t w) {
        if (e.kind == fast_kind::in_place) return set_bits(w, e, value);
        *word_at = w;
        c.change(e.signal, value);
        return *word_at;
    }

    // 0ID or 1ID of an identifier of several characters, or one handed to change().
    [[gnu::noinline]] step other_scalar(const char* p, std::uint16_t w) {
        if (is_space(p[1])) return {};
        const char* q = p + 2;
        fast_entry e = fast[static_cast<unsigned char>(p[1])];
        if (!is_space(*q)) {
            while (!is_space(*q) && q - p <= 17) ++q;
            if (!is_space(*q)) return {};
            e = entry_of(ids.find(std::string_view(p + 1, static_cast<std::size_t>(q - p - 1))));
        }
        if (e.kind == fast_kind::general) return {};
        return {q, apply(e, static_cast<std::uint64_t>(*p & 1), w), 0};
    }

    // bDIGITS ID otherwise: x or z digits, fewer digits than the wire is wide, white space
    // other than one space, an identifier of several characters or one handed to change().
    // Anything refused goes the general way.
    [[gnu::noinline]] step other_vector(const char* from, const char* to, std::uint64_t value,
                                        bool others, std::uint16_t w) {
        if (to == from || !is_space(*to)) return {};
        const char* q = to;
        std::uint32_t newlines = 0;
        while (is_space(*q) && q - to < 8) {
            newlines += *q == '\n';
            ++q;
        }
        const char* const id = q;
        while (!is_space(*q) && q - id < 16) ++q;
        if (q == id || !is_space(*q)) return {};
        const fast_entry e =
            q - id == 1
                ? fast[static_cast<unsigned char>(*id)]
                : entry_of(ids.find(std::string_view(id, static_cast<std::size_t>(q - id))));
        const auto count = static_cast<std::size_t>(to - from);
        if (e.kind == fast_kind::general || count > e.width) return {};
        std::uint64_t xz_here = 0;
        if (others && !count_xz(from, to, xz_here)) return {};
        xz += xz_here;
        if (*from != '0' && *from != '1') xz += e.width - count;
        return {q, apply(e, value, w), newlines};
    }

    // A time step the consumer asked to be told of (its word stored): false when it stops
    // the reading.
    [[gnu::noinline]] bool wake(std::uint64_t time, std::uint64_t offset, std::size_t ln) {
        tok_line = ln;
        tok_offset = offset;
        consumer_problem.clear();
        if (!c.at_time(time, consumer_problem)) return fail(0, consumer_problem);
        return true;
    }

    bool fail(std::size_t at_line, std::string problem) {
        if (failed) return false;
        failed = true;
        err.line = at_line;
        err.problem = std::move(problem);
        return false;
    }

    bool feed(std::string_view bytes) {
        if (failed) return false;
        const char* s = bytes.data();
        const std::size_t n = bytes.size();
        std::size_t i = 0;
        if (!carry.empty()) {
            while (i < n && !is_space(s[i])) ++i;
            if (carry.size() + i > vcd_max_word) return too_long(carry_line);
            carry.append(s, i);
            if (i == n) {
                base += n;
                return true;
            }
            tok_line = carry_line;
            tok_offset = carry_offset;
            const bool ok = word(carry);
            carry.clear();
            if (!ok) return false;
        }
        for (;;) {
            while (i < n && is_space(s[i])) {
                if (s[i] == '\n') ++line;
                ++i;
            }
            if (i == n) break;
            if (m == mode::top && defs_done && n - i > lookahead) {
                bool ok = true;
                i = scan(s, i, n - lookahead, ok);
                if (!ok) return false;
                while (i < n && is_space(s[i])) {
                    if (s[i] == '\n') ++line;
                    ++i;
                }
                if (i == n) break;
            }
            const std::size_t start = i;
            if (m == mode::top && defs_done) {
                // The commonest lines of a long dump, "1!" and "#TIME", read without
                // looking for their end first.
                const char ch = s[start];
                if ((ch == '0' || ch == '1') && start + 2 < n && is_space(s[start + 2])) {
                    const unsigned code = static_cast<unsigned char>(s[start + 1]) - 33u;
                    const std::uint32_t sig = code < 94 ? ids.direct(code) : id_table::none;
                    if (sig != id_table::none && !sig_ignored[sig]) {
                        hand_on(sig, static_cast<std::uint64_t>(ch - '0'));
                        i = start + 2;
                        continue;
                    }
                } else if (ch == '#') {
                    std::size_t k = start + 1;
                    std::uint64_t time = 0;
                    while (k < n && k - start <= 19) {
                        const unsigned dgt = static_cast<unsigned char>(s[k]) - '0';
                        if (dgt > 9) break;
                        time = time * 10 + dgt;
                        ++k;
                    }
                    if (k > start + 1 && k < n && is_space(s[k])) {
                        tok_line = line;
                        tok_offset = base + start;
                        if (!time_step(time)) return false;
                        i = k;
                        continue;
                    }
                }
            }
            while (i < n && !is_space(s[i])) ++i;
            if (i - start > vcd_max_word) return too_long(line);
            if (i == n) {
                carry.assign(s + start, n - start);
                carry_line = line;
                carry_offset = base + start;
                break;
            }
            tok_line = line;
            tok_offset = base + start;
            if (m == mode::top && defs_done) {
                // A vector change read on the spot; anything unusual (and every refusal)
                // goes the general way below.
                const std::size_t len = i - start;
                const char ch = s[start];
                if ((ch == 'b' || ch == 'B') && len >= 2 && len <= 65) {
                    const std::size_t after = vector_change(s, n, start + 1, i);
                    if (after != 0) {
                        i = after;
                        continue;
                    }
                }
            }
            if (!word(std::string_view(s + start, i - start))) return false;
        }
        base += n;
        return true;
    }

    // "bDIGITS ID" read where it stands in the piece, when both words are whole in it and
    // the value is plainly good: the place after the identifier, else 0 (nothing done).
    std::size_t vector_change(const char* s, std::size_t n, std::size_t from, std::size_t to) {
        std::size_t j = to;
        std::size_t newlines = 0;
        while (j < n && is_space(s[j])) {
            if (s[j] == '\n') ++newlines;
            ++j;
        }
        const std::size_t id_start = j;
        while (j < n && !is_space(s[j])) ++j;
        if (j == n || j == id_start) return 0;
        const std::size_t id_len = j - id_start;
        std::uint32_t sig = id_table::none;
        if (id_len == 1) {
            const unsigned code = static_cast<unsigned char>(s[id_start]) - 33u;
            if (code < 94) sig = ids.direct(code);
        } else {
            sig = ids.find(std::string_view(s + id_start, id_len));
        }
        if (sig == id_table::none || sig_ignored[sig]) return 0;
        const std::size_t width = d.signals[sig].width;
        const std::size_t count = to - from;
        if (count > width) return 0;
        // '0' and '1' differ in bit 0 alone, and x, X, z, Z have it clear: the value is
        // bit 0 of each digit; a digit other than 0 and 1 is looked at once it is known
        // that there is one.
        std::uint64_t value = 0;
        unsigned others = 0;
        for (std::size_t k = from; k < to; ++k) {
            const auto dgt = static_cast<unsigned char>(s[k]);
            value = value << 1 | (dgt & 1u);
            others |= (dgt | 1u) ^ static_cast<unsigned char>('1');
        }
        std::uint64_t xz_here = 0;
        if (others != 0) {
            for (std::size_t k = from; k < to; ++k) {
                const char dgt = s[k];
                if (dgt == '0' || dgt == '1') continue;
                if (dgt != 'x' && dgt != 'X' && dgt != 'z' && dgt != 'Z') return 0;
                ++xz_here;
            }
        }
        const char lead = s[from];
        if (lead != '0' && lead != '1') xz_here += width - count;
        xz += xz_here;
        line += newlines;
        hand_on(sig, value);
        return j;
    }

    bool time_step(std::uint64_t time) {
        if (has_time && time < now)
            return fail(tok_line, "time goes backwards (#" + std::to_string(time) + " after #" +
                                      std::to_string(now) + ")");
        if (!has_time) {
            has_time = true;
            first = time;
        }
        now = time;
        last = time;
        if (time < c.wake_time() && tok_offset < c.wake_offset()) return true;
        consumer_problem.clear();
        if (!c.at_time(time, consumer_problem)) return fail(0, consumer_problem);
        return true;
    }

    bool finish() {
        if (failed) return false;
        if (!carry.empty()) {
            tok_line = carry_line;
            tok_offset = carry_offset;
            const std::string last_word = std::move(carry);
            carry.clear();
            if (!word(last_word)) return false;
        }
        switch (m) {
        case mode::skip:
        case mode::collect: return fail(open_line, open_text + " without $end");
        case mode::want_id:
            return fail(pending_line, "value \"" + show(pending) + "\" without an identifier");
        case mode::top: break;
        }
        if (!defs_done) return fail(line, "no $enddefinitions");
        return true;
    }

    bool too_long(std::size_t at_line) {
        return fail(at_line, "more than " + std::to_string(vcd_max_word) +
                                 " characters without white space: no value change dump "
                                 "holds such a word");
    }

    void open(std::string_view t, mode next, section kind) {
        m = next;
        sec = kind;
        open_text.assign(t);
        open_line = tok_line;
        parts.clear();
        parts_chars = 0;
    }

    bool word(std::string_view t) {
        switch (m) {
        case mode::top: return defs_done ? body_word(t) : header_word(t);
        case mode::skip:
            if (t == "$end") {
                m = mode::top;
                if (sec == section::enddefinitions) return definitions_end();
            }
            return true;
        case mode::collect:
            if (t == "$end") {
                m = mode::top;
                return section_end();
            }
            parts_chars += t.size();
            if (parts_chars > vcd_max_word || parts.size() >= 4096)
                return fail(open_line, open_text + " section too long (no $end?)");
            parts.push_back({std::string(t), tok_line});
            return true;
        case mode::want_id: m = mode::top; return value_with_id(t);
        }
        return true;
    }

    bool header_word(std::string_view t) {
        if (t == "$enddefinitions") {
            open(t, mode::skip, section::enddefinitions);
        } else if (t == "$timescale") {
            open(t, mode::collect, section::timescale);
        } else if (t == "$scope") {
            open(t, mode::collect, section::scope);
        } else if (t == "$var") {
            open(t, mode::collect, section::var);
        } else if (t == "$upscope") {
            if (scope_now == vcd_no_scope) return fail(tok_line, "$upscope without an open $scope");
            scope_now = d.scopes[scope_now].parent;
            open(t, mode::skip, section::other);
        } else if (t == "$end") {
            return fail(tok_line, "$end without a section to close");
        } else if (t[0] == '$') {
            // $date, $version, $comment and sections this reader has no use for.
            open(t, mode::skip, section::other);
        } else {
            return fail(tok_line, "no $enddefinitions before \"" + show(t) + "\"");
        }
        return true;
    }

    bool definitions_end() {
        defs_done = true;
        consumer_problem.clear();
        if (!c.declared(d, consumer_problem)) return fail(0, consumer_problem);
        build_fast_table();
        return true;
    }

    bool section_end() {
        switch (sec) {
        case section::timescale: return read_timescale();
        case section::scope:
            // $scope TYPE NAME $end; tolerate a missing type.
            if (parts.empty()) return fail(open_line, "$scope without a name");
            d.scopes.push_back({scope_now, std::move(parts.back().text)});
            scope_now = static_cast<std::uint32_t>(d.scopes.size() - 1);
            return true;
        case section::var: return read_var();
        default: return true;
        }
    }

    bool read_timescale() {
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
        if (mult == 0 || unit_fs == 0)
            return fail(open_line, "bad $timescale \"" + show(all) +
                                       "\" (1, 10 or 100 followed by s, ms, us, ns, ps or fs)");
        d.unit_fs = mult * unit_fs;
        d.timescale_given = true;
        return true;
    }

    bool read_var() {
        if (parts.size() < 4)
            return fail(open_line, "$var needs a type, a size, an identifier and a name");
        vcd_var v;
        v.type = std::move(parts[0].text);
        v.ignored = is_ignored_type(v.type);
        std::uint64_t size = 0;
        if (!parse_u64(parts[1].text, size))
            return fail(parts[1].line, "bad $var size \"" + show(parts[1].text) + "\"");
        if (!v.ignored) {
            if (size == 0) return fail(parts[1].line, "$var of size 0");
            if (size > 64)
                return fail(parts[1].line, "wire wider than 64 bits (" + show(parts[1].text) + ")");
        }
        v.width = v.ignored ? 0 : static_cast<std::uint32_t>(size);
        const std::string_view id = parts[2].text;

        // The reference, with the range either attached ("data[7:0]") or apart ("[7:0]").
        std::string rest;
        for (std::size_t i = 3; i < parts.size(); ++i) rest += parts[i].text;
        const std::size_t bracket = rest.find('[');
        v.reference = rest.substr(0, bracket);
        if (v.reference.empty()) return fail(parts[3].line, "$var without a name");
        if (bracket != std::string::npos) {
            const std::string_view range = std::string_view(rest).substr(bracket);
            if (range.size() < 3 || range.back() != ']')
                return fail(parts[3].line, "bad range \"" + show(range) + "\"");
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
            if (!ok) return fail(parts[3].line, "bad range \"" + show(range) + "\"");
            v.has_range = true;
            v.msb = msb;
            v.lsb = lsb;
        }
        v.scope_id = scope_now;

        const std::uint32_t found = ids.find(id);
        if (found == id_table::none) {
            v.signal = static_cast<std::uint32_t>(d.signals.size());
            d.signals.push_back({std::string(id), v.width, v.ignored});
            sig_ignored.push_back(v.ignored ? 1 : 0);
            ids.insert(id, v.signal);
        } else {
            v.signal = found;
            const vcd_signal& s = d.signals[v.signal];
            if (s.width != v.width || s.ignored != v.ignored)
                return fail(parts[2].line,
                            "identifier " + show(id) + " declared again with another size or type");
        }
        d.vars.push_back(std::move(v));
        return true;
    }

    bool lookup(std::string_view at_text, std::size_t at_line, std::string_view id,
                std::uint32_t& signal) {
        if (id.empty())
            return fail(at_line, "value change \"" + show(at_text) + "\" without an identifier");
        signal = ids.find(id);
        if (signal == id_table::none) return fail(at_line, "undeclared identifier " + show(id));
        return true;
    }

    // A vector value, leftmost character the most significant bit. Shorter values are
    // extended on the left with 0 (with x or z when the leftmost character is one).
    bool vector_value(std::string_view text, std::string_view digits, std::uint32_t width,
                      std::uint64_t& value) {
        if (digits.empty()) return fail(pending_line, "empty vector value");
        for (char ch : digits) {
            if (ch != '0' && ch != '1' && ch != 'x' && ch != 'X' && ch != 'z' && ch != 'Z')
                return fail(pending_line, "bad vector value \"" + show(text) + "\"");
        }
        // Extra digits on the left are tolerated while they are 0.
        while (digits.size() > width) {
            if (digits.front() != '0')
                return fail(pending_line, "value \"" + show(text) + "\" wider than its " +
                                              std::to_string(width) + "-bit wire");
            digits.remove_prefix(1);
        }
        value = 0;
        for (char ch : digits) {
            value <<= 1;
            if (ch == '1')
                value |= 1;
            else if (ch != '0')
                ++xz;
        }
        const char lead = digits.front();
        if (lead != '0' && lead != '1') xz += width - digits.size();
        return true;
    }

    bool body_word(std::string_view s) {
        const char ch = s[0];
        if (ch == '0' || ch == '1') {
            std::uint32_t signal = 0;
            if (!lookup(s, tok_line, s.substr(1), signal)) return false;
            const vcd_signal& sig = d.signals[signal];
            if (sig.ignored) {
                ++ignored; // an event firing, or a scalar on a real
                return true;
            }
            hand_on(signal, ch == '1' ? 1u : 0u);
            return true;
        }
        if (ch == '#') {
            std::uint64_t time = 0;
            if (!parse_u64(s.substr(1), time))
                return fail(tok_line, "bad time \"" + show(s) + "\"");
            return time_step(time);
        }
        if (ch == 'b' || ch == 'B' || ch == 'r' || ch == 'R' || ch == 's' || ch == 'S') {
            pending.assign(s);
            pending_line = tok_line;
            m = mode::want_id;
            return true;
        }
        if (ch == 'x' || ch == 'X' || ch == 'z' || ch == 'Z') {
            std::uint32_t signal = 0;
            if (!lookup(s, tok_line, s.substr(1), signal)) return false;
            const vcd_signal& sig = d.signals[signal];
            if (sig.ignored) {
                ++ignored;
                return true;
            }
            xz += sig.width;
            hand_on(signal, 0);
            return true;
        }
        if (ch == '$') {
            if (s == "$dumpvars" || s == "$dumpall" || s == "$dumpon" || s == "$dumpoff" ||
                s == "$end")
                return true; // the changes inside are ordinary ones
            if (s == "$var" || s == "$scope" || s == "$upscope" || s == "$timescale" ||
                s == "$enddefinitions")
                return fail(tok_line, std::string(s) + " after $enddefinitions");
            open(s, mode::skip, section::other); // $comment and the like
            return true;
        }
        return fail(tok_line, "unexpected \"" + show(s) + "\"");
    }

    bool value_with_id(std::string_view id) {
        std::uint32_t signal = 0;
        if (!lookup(id, tok_line, id, signal)) return false;
        const vcd_signal& sig = d.signals[signal];
        const char ch = pending[0];
        if (ch == 'b' || ch == 'B') {
            if (sig.ignored) {
                ++ignored;
                return true;
            }
            std::uint64_t value = 0;
            if (!vector_value(pending, std::string_view(pending).substr(1), sig.width, value))
                return false;
            hand_on(signal, value);
            return true;
        }
        // Real and string values: read and dropped.
        if (!sig.ignored)
            return fail(pending_line, "real or string value for the bit wire " + show(id));
        ++ignored;
        return true;
    }
};

vcd_reader::vcd_reader(vcd_consumer& consumer) : p_(std::make_unique<impl>(consumer)) {}

vcd_reader::vcd_reader(vcd_consumer& consumer, const vcd_declarations& d,
                       const vcd_resume_point& at)
    : p_(std::make_unique<impl>(consumer)) {
    // The body needs the identifiers alone.
    p_->d.unit_fs = d.unit_fs;
    p_->d.timescale_given = d.timescale_given;
    p_->d.signals = d.signals;
    for (std::uint32_t i = 0; i < d.signals.size(); ++i) {
        p_->ids.insert(d.signals[i].id, i);
        p_->sig_ignored.push_back(d.signals[i].ignored ? 1 : 0);
    }
    p_->defs_done = true;
    p_->has_time = true;
    p_->first = at.first_time;
    p_->now = p_->last = at.time;
    p_->line = at.line;
    p_->base = at.offset;
    p_->build_fast_table();
}

vcd_reader::~vcd_reader() = default;

bool vcd_reader::feed(std::string_view bytes) {
    return p_->feed(bytes);
}
bool vcd_reader::finish() {
    return p_->finish();
}
bool vcd_reader::failed() const {
    return p_->failed;
}
const vcd_error& vcd_reader::error() const {
    return p_->err;
}
const vcd_declarations& vcd_reader::declarations() const {
    return p_->d;
}
bool vcd_reader::definitions_done() const {
    return p_->defs_done;
}
bool vcd_reader::has_time() const {
    return p_->has_time;
}
std::uint64_t vcd_reader::first_time() const {
    return p_->first;
}
std::uint64_t vcd_reader::last_time() const {
    return p_->last;
}
std::uint64_t vcd_reader::xz_bits() const {
    return p_->xz;
}
std::uint64_t vcd_reader::ignored_changes() const {
    return p_->ignored;
}
vcd_resume_point vcd_reader::here() const {
    return {p_->tok_offset, p_->tok_line, p_->now, p_->first};
}

// --- Files -------------------------------------------------------------------------------
std::FILE* open_vcd_file(const std::string& path, vcd_error& error) {
    error = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error.problem = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    // The C library opens a directory for reading; no read then succeeds on it.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        std::fclose(f);
        error.problem = "is a directory, not a value change dump";
        return nullptr;
    }
    return f;
}

bool read_vcd_from(std::FILE* f, vcd_reader& reader, vcd_error& error) {
    error = {};
    constexpr std::size_t chunk = 1u << 18;
    const auto buffer = std::make_unique<char[]>(chunk);
    for (;;) {
        const std::size_t n = std::fread(buffer.get(), 1, chunk, f);
        if (n != 0 && !reader.feed(std::string_view(buffer.get(), n))) break;
        if (n == chunk) continue;
        if (std::ferror(f)) {
            error.problem = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        reader.finish();
        break;
    }
    if (reader.failed()) {
        error = reader.error();
        return false;
    }
    return true;
}

bool read_vcd_stream(const std::string& path, vcd_reader& reader, vcd_error& error) {
    std::FILE* f = open_vcd_file(path, error);
    if (f == nullptr) return false;
    const bool ok = read_vcd_from(f, reader, error);
    std::fclose(f);
    return ok;
}

// --- The whole dump in memory ----------------------------------------------------------
namespace {

class collector : public vcd_consumer {
public:
    explicit collector(vcd_dump& dump) : dump_(dump) {}
    bool declared(const vcd_declarations& d, std::string&) override {
        dump_.unit_fs = d.unit_fs;
        dump_.timescale_given = d.timescale_given;
        dump_.vars = d.vars;
        dump_.signals = d.signals;
        std::uint32_t path_of = vcd_no_scope;
        std::string path;
        for (auto& v : dump_.vars) {
            if (v.scope_id != path_of) {
                path_of = v.scope_id;
                path = vcd_scope_path(d, v.scope_id);
            }
            v.scope = path;
        }
        return true;
    }
    bool at_time(std::uint64_t time, std::string&) override {
        if (!timed_) {
            // Changes read before the first time belong to it.
            for (auto& ch : dump_.changes) ch.time = time;
            timed_ = true;
        }
        time_ = time;
        return true;
    }
    void change(std::uint32_t signal, std::uint64_t value) override {
        dump_.changes.push_back({time_, signal, value});
    }

private:
    vcd_dump& dump_;
    bool timed_ = false;
    std::uint64_t time_ = 0;
};

void take_totals(const vcd_reader& r, vcd_dump& dump) {
    dump.has_time = r.has_time();
    dump.first_time = r.first_time();
    dump.last_time = r.last_time();
    dump.xz_bits = r.xz_bits();
    dump.ignored_changes = r.ignored_changes();
}

} // namespace

std::optional<vcd_dump> parse_vcd(std::string_view text, vcd_error& error) {
    error = {};
    vcd_dump dump;
    collector c(dump);
    vcd_reader r(c);
    if (!r.feed(text) || !r.finish()) {
        error = r.error();
        return std::nullopt;
    }
    take_totals(r, dump);
    return dump;
}

std::optional<vcd_dump> read_vcd_file(const std::string& path, vcd_error& error) {
    vcd_dump dump;
    collector c(dump);
    vcd_reader r(c);
    if (!read_vcd_stream(path, r, error)) return std::nullopt;
    take_totals(r, dump);
    return dump;
}

std::optional<vcd_dump> read_vcd_dump_from(std::FILE* f, vcd_error& error) {
    vcd_dump dump;
    collector c(dump);
    vcd_reader r(c);
    if (!read_vcd_from(f, r, error)) return std::nullopt;
    take_totals(r, dump);
    return dump;
}

std::string format_vcd_error(std::string_view path, const vcd_error& error) {
    std::string out(path);
    if (error.line != 0) out += ":" + std::to_string(error.line);
    out += ": " + error.problem;
    return out;
}

namespace {

// The index a bit of a variable shows in its name: bit `bit` from the right, its index
// running from lsb towards msb.
long bit_index(const vcd_var& v, std::uint32_t bit) {
    if (!v.has_range) return bit;
    return v.msb >= v.lsb ? long{v.lsb} + bit : long{v.lsb} - bit;
}

vcd_wire make_wire(const vcd_var& v, std::uint32_t var, const std::string& scope,
                   std::uint32_t bit) {
    vcd_wire w;
    w.name = v.reference;
    if (v.width > 1)
        w.name += "[" + std::to_string(bit_index(v, bit)) + "]";
    else if (v.has_range)
        w.name += "[" + std::to_string(v.msb) + "]";
    w.full_name = scope.empty() ? w.name : scope + "." + w.name;
    w.var = var;
    w.signal = v.signal;
    w.bit = bit;
    return w;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

} // namespace

std::vector<vcd_wire> vcd_wires(const vcd_dump& dump) {
    std::vector<vcd_wire> wires;
    for (std::uint32_t i = 0; i < dump.vars.size(); ++i) {
        const vcd_var& v = dump.vars[i];
        if (v.ignored) continue;
        for (std::uint32_t bit = 0; bit < v.width; ++bit)
            wires.push_back(make_wire(v, i, v.scope, bit));
    }
    return wires;
}

std::uint64_t vcd_wire_count(const vcd_declarations& d) {
    std::uint64_t n = 0;
    for (const auto& v : d.vars)
        if (!v.ignored) n += v.width;
    return n;
}

std::vector<vcd_wire> vcd_first_wires(const vcd_declarations& d, std::size_t n) {
    std::vector<vcd_wire> wires;
    for (std::uint32_t i = 0; i < d.vars.size() && wires.size() < n; ++i) {
        const vcd_var& v = d.vars[i];
        if (v.ignored) continue;
        const std::string scope = vcd_scope_path(d, v.scope_id);
        for (std::uint32_t bit = 0; bit < v.width && wires.size() < n; ++bit)
            wires.push_back(make_wire(v, i, scope, bit));
    }
    return wires;
}

std::optional<vcd_wire> vcd_find_wire(const vcd_declarations& d, std::string_view name, bool tail,
                                      int& matches) {
    matches = 0;
    if (name.empty()) return std::nullopt;
    // A bit of a vector is named STEM[INDEX]: split the name so that its index is compared
    // as a number, without naming every bit.
    std::string_view name_stem = name;
    long index = 0;
    bool has_index = false;
    if (name.back() == ']') {
        const std::size_t open = name.rfind('[');
        if (open != std::string_view::npos) {
            const std::string_view digits = name.substr(open + 1, name.size() - open - 2);
            const auto [p, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), index);
            has_index = !digits.empty() && ec == std::errc{} &&
                        p == digits.data() + digits.size() && std::to_string(index) == digits;
            if (has_index) name_stem = name.substr(0, open);
        }
    }
    std::optional<vcd_wire> found;
    std::uint32_t path_of = vcd_no_scope;
    std::string scope;
    std::string stem;
    for (std::uint32_t i = 0; i < d.vars.size() && matches < 2; ++i) {
        const vcd_var& v = d.vars[i];
        if (v.ignored) continue;
        if (v.scope_id != path_of) {
            path_of = v.scope_id;
            scope = vcd_scope_path(d, v.scope_id);
        }
        stem = scope.empty() ? v.reference : scope + "." + v.reference;
        auto take = [&](std::uint32_t bit) {
            if (matches++ == 0) found = make_wire(v, i, scope, bit);
        };
        if (v.width == 1) {
            const std::string full = v.has_range ? stem + "[" + std::to_string(v.msb) + "]" : stem;
            if (tail ? full.size() > name.size() + 1 && ends_with(full, name) &&
                           full[full.size() - name.size() - 1] == '.'
                     : full == name)
                take(0);
        } else if (has_index) {
            // STEM[INDEX] matches when the stems match and INDEX is one of the variable's.
            const bool stem_matches = tail ? stem.size() > name_stem.size() + 1 &&
                                                 ends_with(stem, name_stem) &&
                                                 stem[stem.size() - name_stem.size() - 1] == '.'
                                           : stem == name_stem;
            if (!stem_matches) continue;
            const long lsb = v.has_range ? v.lsb : 0;
            const long offset = (!v.has_range || v.msb >= v.lsb) ? index - lsb : lsb - index;
            if (offset >= 0 && offset < static_cast<long>(v.width))
                take(static_cast<std::uint32_t>(offset));
        }
        if (!tail && matches > 0) break;
    }
    return found;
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

// --- Sampling while reading ----------------------------------------------------------------
bool vcd_follow_add(vcd_follow& f, unsigned word_bit, unsigned signal_bit) {
    if (f.other || word_bit > 15 || signal_bit > 63) return false;
    const int shift = static_cast<int>(word_bit) - static_cast<int>(signal_bit);
    const auto bit = static_cast<std::uint16_t>(1u << word_bit);
    if (f.mask != 0) {
        // One distance between every word bit and its signal bit, each word bit once.
        if ((f.mask & bit) != 0 || static_cast<int>(f.left) - static_cast<int>(f.right) != shift)
            return false;
    }
    f.mask = static_cast<std::uint16_t>(f.mask | bit);
    f.right = static_cast<std::uint8_t>(shift < 0 ? -shift : 0);
    f.left = static_cast<std::uint8_t>(shift > 0 ? shift : 0);
    return true;
}

bool vcd_word_sampler::declared(const vcd_declarations& d, std::string&) {
    unit_fs_ = d.unit_fs;
    follow_of_signal_.assign(d.signals.size(), vcd_follow{});
    list_index_.clear();
    lists_.clear();
    follows_ = follow_of_signal_.data();
    follow_word_ = &word_;
    return true;
}

void vcd_word_sampler::listen(int word_bit, std::uint32_t signal, std::uint32_t signal_bit) {
    if (word_bit < 0 || word_bit > 15 || signal >= follow_of_signal_.size() || signal_bit > 63)
        return;
    vcd_follow& f = follow_of_signal_[signal];
    const auto wb = static_cast<std::uint8_t>(word_bit);
    const auto sb = static_cast<std::uint8_t>(signal_bit);
    if (!f.other) {
        const vcd_follow before = f;
        if (vcd_follow_add(f, wb, sb)) return;
        // No one shift sets these bits: the signal's changes go to change(), with its list.
        f = before;
        f.other = true;
        list_index_.resize(follow_of_signal_.size(), 0xFF);
        lists_.emplace_back();
        list_index_[signal] = static_cast<std::uint8_t>(lists_.size() - 1);
        for (unsigned k = 0; k < 16; ++k)
            if ((before.mask >> k) & 1u)
                lists_.back().push_back(
                    {static_cast<std::uint8_t>(k),
                     static_cast<std::uint8_t>(k + before.right - before.left)});
    }
    lists_[list_index_[signal]].push_back({wb, sb});
}

void vcd_word_sampler::change(std::uint32_t signal, std::uint64_t value) {
    const vcd_follow& f = follow_of_signal_[signal];
    if (!f.other) {
        word_ = static_cast<std::uint16_t>((word_ & ~f.mask) |
                                           (((value >> f.right) << f.left) & f.mask));
        return;
    }
    for (const feed& x : lists_[list_index_[signal]]) {
        const auto level = static_cast<unsigned>((value >> x.signal_bit) & 1u);
        word_ = static_cast<std::uint16_t>((word_ & ~(1u << x.word_bit)) | (level << x.word_bit));
    }
}

void vcd_word_sampler::take_until(std::uint64_t units_after_first) {
    // Every sample lying before the time reached takes the levels as they stand.
    while (taken_ < dataset_words && next_units_ < units_after_first) {
        words_[static_cast<std::size_t>(taken_)] = word_;
        ++taken_;
        if (taken_ < dataset_words) {
            const std::uint64_t at_fs = static_cast<std::uint64_t>(taken_) * period_.ticks *
                                        period_.unit_fs; // below 2^63 for every timebase
            next_units_ = at_fs / unit_fs_;
        }
    }
}

void vcd_word_sampler::set_wake() {
    // The next call that takes a sample: a time past first + next_units_.
    wake_offset_ = UINT64_MAX;
    if (taken_ >= dataset_words || next_units_ >= UINT64_MAX - first_time_)
        wake_time_ = UINT64_MAX;
    else
        wake_time_ = first_time_ + next_units_ + 1;
}

bool vcd_word_sampler::at_time(std::uint64_t time, std::string&) {
    if (!started_) {
        started_ = true;
        first_time_ = time;
        set_wake();
        return true;
    }
    if (next_units_ < time - first_time_) take_until(time - first_time_);
    set_wake();
    return true;
}

const std::array<std::uint16_t, dataset_words>& vcd_word_sampler::finish() {
    for (; taken_ < dataset_words; ++taken_) words_[static_cast<std::size_t>(taken_)] = word_;
    return words_;
}

} // namespace tarvik::formats
