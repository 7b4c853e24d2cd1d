// Value change dumps (IEEE 1364 VCD): the reader that both the `vcd:` signal source and
// tarvik-convert use. A format module: plain values in and out, no state of its own.
//
// What it understands:
//   $timescale (multiplier 1, 10 or 100; s ms us ns ps fs), $scope/$upscope (the dotted
//   scope path of every variable), $var TYPE SIZE ID REFERENCE [RANGE] $end, $enddefinitions,
//   $dumpvars/$dumpall/$dumpon/$dumpoff ... $end, #TIME, scalar changes 0 1 x z,
//   vector changes bVALUE ID; $date, $version, $comment and unknown sections are skipped.
// Decisions:
//   - x and z read as 0; the dump counts them (xz_bits) so that callers can say so.
//   - real, realtime, event and string variables are kept in `vars` but marked ignored;
//     their changes (r..., s..., or a scalar on an event) are read and dropped
//     (ignored_changes counts them).
//   - A bit variable is at most 64 bits wide; a wider one is refused.
//   - Without $timescale one time unit is taken as 1 ns (timescale_given is false).
//   - Changes before the first #TIME belong to the first time that follows (time 0 when
//     the dump has none).
//   - Several variables may share one identifier (the same net seen in several scopes);
//     they must then have the same width and kind.
// Refused, with the line and the problem: no $enddefinitions, an undeclared identifier,
// time going backwards, a wire wider than 64 bits, a malformed section, number or value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/formats/dataset.h"

namespace tarvik::formats {

constexpr std::uint32_t vcd_no_scope = 0xFFFFFFFFu;

struct vcd_var {
    std::string type;      // as declared: wire, reg, integer, real, ...
    std::string scope;     // dotted path of the enclosing scopes, "top.uart"; may be empty
                           // (parse_vcd fills it; the streaming reader gives scope_id only)
    std::string reference; // the variable's own name, without its range: "data"
    bool has_range = false;
    int msb = 0; // range as declared ([msb:lsb] or [msb]); meaningful with has_range
    int lsb = 0;
    std::uint32_t width = 1;               // size in bits
    std::uint32_t signal = 0;              // index of its identifier in vcd_dump::signals
    bool ignored = false;                  // real, realtime, event or string: changes are dropped
    std::uint32_t scope_id = vcd_no_scope; // innermost enclosing scope (vcd_declarations)
};

// One identifier code of the dump: the thing value changes name.
struct vcd_signal {
    std::string id;
    std::uint32_t width = 1;
    bool ignored = false;
};

// One $scope: its name and the scope it opened in. A path is built when it is asked
// for, so deep scopes cost their names once, not once per variable.
struct vcd_scope {
    std::uint32_t parent = vcd_no_scope;
    std::string name;
};

// What the definitions declare, complete at $enddefinitions.
struct vcd_declarations {
    std::uint64_t unit_fs = 1'000'000; // one time unit in femtoseconds (1 ns by default)
    bool timescale_given = false;
    std::vector<vcd_scope> scopes;
    std::vector<vcd_var> vars; // in declaration order
    std::vector<vcd_signal> signals;
};

// "top.uart" for the scope `scope_id` (empty for vcd_no_scope).
std::string vcd_scope_path(const vcd_declarations& d, std::uint32_t scope_id);

struct vcd_change {
    std::uint64_t time = 0;   // in time units of the dump
    std::uint32_t signal = 0; // index into vcd_dump::signals
    std::uint64_t value = 0;  // bit i is the wire's bit i counted from the right (x, z: 0)
};

// A whole dump in memory: the declarations and every change (parse_vcd, read_vcd_file).
// Its size grows with the dump; a recording of any length goes through vcd_reader.
struct vcd_dump {
    std::uint64_t unit_fs = 1'000'000; // one time unit in femtoseconds (1 ns by default)
    bool timescale_given = false;
    std::vector<vcd_var> vars; // in declaration order
    std::vector<vcd_signal> signals;
    std::vector<vcd_change> changes; // in time order; within one time, in file order
    bool has_time = false;           // at least one #TIME was seen
    std::uint64_t first_time = 0;    // first #TIME (0 when none)
    std::uint64_t last_time = 0;     // last #TIME (0 when none)
    std::uint64_t xz_bits = 0;       // x or z bits read as 0
    std::uint64_t ignored_changes = 0;
};

struct vcd_error {
    std::size_t line = 0; // 1-based; 0 when the problem is not on a line (file unreadable)
    std::string problem;
};

// Which bits of a consumer's 16-bit word one signal sets: a change to `value` puts the
// bits `mask` of ((value >> right) << left) into the word. A mask of 0 leaves the word
// alone (the change is not handed on); `other` hands the change to change() instead.
struct vcd_follow {
    std::uint16_t mask = 0;
    std::uint8_t right = 0;
    std::uint8_t left = 0;
    bool other = false;
};

// Adds to `f` that word bit `word_bit` follows bit `signal_bit` of the signal. False (and
// `f` unchanged) when one shift cannot make it and the bits `f` already sets (a word bit
// taken twice, or bits at other distances): the caller then hands the signal to change().
bool vcd_follow_add(vcd_follow& f, unsigned word_bit, unsigned signal_bit);

// --- The streaming reader ---------------------------------------------------------------
// The reader hands what it reads to a consumer as it goes: the declarations once, then
// each time step and each value change. It holds only the declarations, the identifier
// table and the word it is in the middle of, so a dump of any length reads in the memory
// its declarations take.
class vcd_consumer {
public:
    virtual ~vcd_consumer() = default;
    // $enddefinitions has been read. False stops the reading with `problem`.
    virtual bool declared(const vcd_declarations& d, std::string& problem) {
        (void)d, (void)problem;
        return true;
    }
    // A #TIME: the changes that follow are at `time` (never below the one before). Changes
    // read before the first #TIME belong to it. False stops the reading with `problem`.
    virtual bool at_time(std::uint64_t time, std::string& problem) {
        (void)time, (void)problem;
        return true;
    }
    // A change of a non-ignored signal: bit i of `value` is the signal's bit i (x, z: 0).
    virtual void change(std::uint32_t signal, std::uint64_t value) { (void)signal, (void)value; }

    // A consumer that keeps a 16-bit word whose bits follow bits of signals may let the
    // reader keep it in its place, without a call per change: follows()[signal] tells
    // which word bits a change of that signal sets (see vcd_follow).
    const vcd_follow* follows() const { return follows_; }
    std::uint16_t* follow_word() const { return follow_word_; }

    // at_time is called only for a #TIME at or past wake_time() or standing at or past the
    // byte offset wake_offset() (both read again after every call; the first time step is
    // always handed on while both are 0, as they start). A consumer that needs only some
    // time steps (a sample period passed, another stretch of the file read) says so here
    // and is not called for the others; the reader still checks every one.
    std::uint64_t wake_time() const { return wake_time_; }
    std::uint64_t wake_offset() const { return wake_offset_; }

protected:
    const vcd_follow* follows_ = nullptr; // null: every change goes to change()
    std::uint16_t* follow_word_ = nullptr;
    std::uint64_t wake_time_ = 0;
    std::uint64_t wake_offset_ = 0;
};

// Where the reader stood at a time step, to read on from there later (the vcd: source
// goes back to one instead of reading the dump again from its start).
struct vcd_resume_point {
    std::uint64_t offset = 0; // byte offset of the #TIME in the file
    std::size_t line = 1;     // its line
    std::uint64_t time = 0;   // its time
    std::uint64_t first_time = 0;
};

// The longest word (run of characters between white space) the reader takes: nothing in a
// dump needs more, and a file of something else (one endless line) stops here.
constexpr std::size_t vcd_max_word = 1u << 20;

class vcd_reader {
public:
    explicit vcd_reader(vcd_consumer& consumer);
    // Reads on in the body of a dump whose definitions are `d`, from the time step `at`
    // (the bytes fed start with its #TIME). Its declarations() then hold the signals only.
    vcd_reader(vcd_consumer& consumer, const vcd_declarations& d, const vcd_resume_point& at);
    ~vcd_reader();
    vcd_reader(const vcd_reader&) = delete;
    vcd_reader& operator=(const vcd_reader&) = delete;

    // The next bytes of the dump, cut anywhere. False once the dump is refused.
    bool feed(std::string_view bytes);
    // The end of the dump. False when it is refused (here or before).
    bool finish();

    bool failed() const;
    const vcd_error& error() const;
    const vcd_declarations& declarations() const;
    bool definitions_done() const;
    bool has_time() const;
    std::uint64_t first_time() const;
    std::uint64_t last_time() const;
    std::uint64_t xz_bits() const;
    std::uint64_t ignored_changes() const;
    // Within a consumer's at_time: where that #TIME stands.
    vcd_resume_point here() const;

private:
    struct impl;
    std::unique_ptr<impl> p_;
};

// Opens `path` for reading a dump (a directory refused): the open file, or null with
// `error` filled.
std::FILE* open_vcd_file(const std::string& path, vcd_error& error);

// Feeds the rest of the file `f` to `reader` in chunks of a fixed size and finishes it;
// false with `error` (the reader's, or the read's) when the dump is refused or unreadable.
bool read_vcd_from(std::FILE* f, vcd_reader& reader, vcd_error& error);

// Opens, streams and closes the file at `path`.
bool read_vcd_stream(const std::string& path, vcd_reader& reader, vcd_error& error);

// Parses a whole dump held in memory. On failure answers nothing and fills `error`.
std::optional<vcd_dump> parse_vcd(std::string_view text, vcd_error& error);

// Reads and parses the file at `path` (refusing a directory or an unreadable file).
std::optional<vcd_dump> read_vcd_file(const std::string& path, vcd_error& error);

// The same from an open file, read to its end.
std::optional<vcd_dump> read_vcd_dump_from(std::FILE* f, vcd_error& error);

// "PATH:LINE: problem" (the line left out when it is 0).
std::string format_vcd_error(std::string_view path, const vcd_error& error);

// One 1-bit wire of the dump: a 1-bit variable, or one bit of a vector. Vectors are split
// with their rightmost bit (bit 0 of vcd_change::value) first.
struct vcd_wire {
    std::string name;         // reference, with "[index]" for a bit of a vector or a bit-select
    std::string full_name;    // scope path, ".", name (just name without a scope)
    std::uint32_t var = 0;    // index into vcd_dump::vars
    std::uint32_t signal = 0; // index into vcd_dump::signals
    std::uint32_t bit = 0;    // bit of the signal's value
};

// Every wire of the dump's non-ignored variables, in declaration order.
std::vector<vcd_wire> vcd_wires(const vcd_dump& dump);

// Up to 16 wires combined into 16-bit words: bit k of a word is the level of
// wire_of_bit[k] (a negative entry leaves bit k at 0). Every level starts at 0.
struct vcd_word_change {
    std::uint64_t time = 0; // time units of the dump
    std::uint16_t word = 0; // the word from this time on
};

// The word at every time where it changes (several changes at one time give one entry,
// holding the last value). The first entry is at dump.first_time and holds the word
// after every change at that time, so the list is never empty.
std::vector<vcd_word_change> vcd_word_timeline(const vcd_dump& dump,
                                               const std::vector<vcd_wire>& wires,
                                               const int (&wire_of_bit)[16]);

// The timeline sampled onto a dataset's words at `period`: sample n is at the dump's first
// time + n x period and takes the last word at or before it (past the dump's last time the
// last word holds).
void vcd_sample_words(const vcd_dump& dump, const std::vector<vcd_word_change>& timeline,
                      const sample_period& period, std::array<std::uint16_t, dataset_words>& words);

// --- Wires from the declarations alone ------------------------------------------------
// The same wires as vcd_wires, named only when asked for, so that a dump of many wide
// vectors in deep scopes costs nothing per bit.

// How many wires the non-ignored variables make.
std::uint64_t vcd_wire_count(const vcd_declarations& d);

// The first `n` wires in declaration order.
std::vector<vcd_wire> vcd_first_wires(const vcd_declarations& d, std::size_t n);

// The first wire in declaration order whose full name is `name`; with `tail`, whose full
// name ends in a "." and `name` ("clk", "uart.clk"). `matches` counts the wires that
// match (it stops counting at 2).
std::optional<vcd_wire> vcd_find_wire(const vcd_declarations& d, std::string_view name, bool tail,
                                      int& matches);

// A dump sampled onto a dataset's words while it is read, in the memory of the words:
// sample n is at the dump's first time + n x period and takes the levels after every
// change at or before it (past the dump's last time the last levels hold), the same
// words as vcd_sample_words over vcd_word_timeline. A program's consumer derives from it
// to choose the wires once the declarations are known (listen).
class vcd_word_sampler : public vcd_consumer {
public:
    explicit vcd_word_sampler(const sample_period& period) : period_(period) {}
    bool declared(const vcd_declarations& d, std::string& problem) override;
    bool at_time(std::uint64_t time, std::string& problem) override;
    void change(std::uint32_t signal, std::uint64_t value) override;

    // Bit `word_bit` of the words follows bit `signal_bit` of `signal` (after declared).
    void listen(int word_bit, std::uint32_t signal, std::uint32_t signal_bit);
    // Once the reader has finished: every sample not yet taken holds the last levels.
    const std::array<std::uint16_t, dataset_words>& finish();

private:
    struct feed {
        std::uint8_t word_bit;
        std::uint8_t signal_bit;
    };
    void take_until(std::uint64_t units_after_first);
    sample_period period_;
    std::uint64_t unit_fs_ = 1'000'000;
    void set_wake();
    // Per signal: the word bits it sets where one shift makes them, else `other` (then
    // list_index_ gives its list of feeds, handled by change()).
    std::vector<vcd_follow> follow_of_signal_;
    std::vector<std::uint8_t> list_index_;
    std::vector<std::vector<feed>> lists_; // at most 16
    std::uint16_t word_ = 0;
    bool started_ = false;
    std::uint64_t first_time_ = 0;
    int taken_ = 0;
    std::uint64_t next_units_ = 0; // sample taken_ lies this many units after the first time
    std::array<std::uint16_t, dataset_words> words_{};
};

} // namespace tarvik::formats
