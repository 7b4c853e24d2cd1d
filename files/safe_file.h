// Replacing a file, or a pair of files, without ever leaving a half-written one in its
// place. The library links nothing of the analyser: the program and tarvik-convert share it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik {

// Writes `size` bytes to a new file in the directory of `path`, flushes it to the disk and
// renames it over `path` only when every byte was written; on any failure the temporary
// file is removed and whatever lay at `path` before stays as it was. The path is opened as
// given (no shell, no expansion).
// - A symbolic link is followed (through every link of a chain, a dangling one included):
//   the file it names is replaced beside itself and the link stays a link.
// - A device or a FIFO is written to directly: there is nothing to replace, and a device
//   node must never be swapped for a plain file. A FIFO nobody reads gets a few seconds for
//   a reader (none once the wait is cancelled, below), then the write fails with ENXIO.
// - A file that already exists keeps its permission bits, its owner and its group (as far
//   as the user may give them).
// - A write-protected file (write_protected) is not replaced: false with errno EACCES.
// Returns false on failure, with errno telling why.
bool replace_file(const std::string& path, const void* data, std::size_t size);

// The test that ends a wait for a FIFO's reader early (the program's: it is closing).
void set_wait_cancelled(bool (*cancelled)());

// True when `path` (followed through links) is an existing file that this process may not
// write, or whose permission bits allow nobody to write it (a read-only file, which even
// the superuser does not replace).
bool write_protected(const std::string& path);

// The file `path` stands for: symbolic links followed to their end (a dangling link gives
// the path it points at), relative links taken from the link's own directory.
std::string link_target(const std::string& path);

// The temporary name a pair save gives the complete new contents of `target` (the file
// itself, links followed) before it takes the target's place.
std::string pair_temporary(const std::string& target);

// Saves two files as one: the new contents of both are written and flushed under
// temporary names beside their targets (pair_temporary), and only then renamed over them,
// `first` and then `second`. The second's temporary name appears only once both are
// complete, so what a cut-off save leaves tells how far it came: finish_pair completes a
// pair whose renames had begun and removes one that had not. On a failure before the
// renames (a full disk, a write-protected file, no right to create a file) nothing is
// renamed and the old pair stays as it was. Links, devices, kept modes and owners and
// write-protected files as replace_file. False on failure, with errno telling why and
// `failed` naming the file that could not be written.
bool replace_pair(const std::string& first, std::string_view first_bytes, const std::string& second,
                  std::string_view second_bytes, std::string& failed);

// What finish_pair found.
enum class pair_state {
    whole,     // nothing was left of an earlier save
    completed, // the renames of a save that had been cut off were done
    undone,    // a save cut off before its renames was removed; the old pair stands
    failed,    // leftovers that could not be completed or removed (errno tells why)
};
// Completes or undoes a pair save of `first` and `second` that was cut off (a killed
// process, a machine that went down), as its temporary files tell.
pair_state finish_pair(const std::string& first, const std::string& second);

// Removes, in `dir`, the temporary files replace_file names after the process that wrote
// them (NAME.~PID.N), where that process is gone: a kill that fell between naming the
// complete file and its rename leaves one.
void remove_stale_temporaries(const std::string& dir);

} // namespace tarvik
