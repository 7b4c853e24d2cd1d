// Reading and writing datasets (NAME.DAT with NAME.CFG) through the program's own loaders
// and savers, run inside a headless machine with the platform clock sped up, so that the
// tool and the program never disagree about the files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/convert/convert.h"

namespace tarvik::host {
class test_machine;
}

namespace tarvik::convert {

// The program's world for the tool's lifetime: a headless machine (simulated ports at
// 378h, 278h and 3BCh, so that a dataset's port line finds its port), the sample buffer
// and the defaults. Messages the program writes to standard output go to standard error
// while it lives (standard output may carry a conversion). One at a time.
class program_world {
public:
    program_world();
    ~program_world();
    program_world(const program_world&) = delete;
    program_world& operator=(const program_world&) = delete;

private:
    std::unique_ptr<host::test_machine> machine_;
};

// A dataset name as the tool takes it: an optional directory, and the name, whose type (a
// "." and what follows) is dropped and which is upper-cased, as the program does with a
// design name typed into it: "caps/uart.dat" is the dataset UART in caps/, the files
// caps/UART.DAT and caps/UART.CFG, which the program finds when it is given "uart".
struct dataset_name {
    std::string dir;   // absolute
    std::string base;  // without type, upper-cased
    std::string typed; // without type, as typed
};
bool split_dataset_name(const std::string& arg, dataset_name& out, std::string& problem);

// For reading: a dataset that only exists under the name as typed (written by other means
// than the program, "run1.DAT") is read under that name.
void prefer_existing(dataset_name& name);

// Reads the dataset. False, with one line in `problem`, when either file is missing or
// the sample file is short; nothing is created or changed on disk.
bool load_dataset(const dataset_name& name, dataset& out, std::string& problem);

// Writes the dataset: both files are written into a temporary directory beside them,
// read back and checked, and only then renamed into place. False, with one line in
// `problem`, when that fails; the old files are then untouched.
bool save_dataset(const dataset_name& name, const dataset& d, std::string& problem);

} // namespace tarvik::convert
