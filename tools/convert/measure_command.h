// tarvik-convert measure NAME [--from=TIME] [--to=TIME] [--csv]: the figures of the span
// between two points of a dataset (files/measure/measure.h), by default between its saved X
// and Y cursors, as the lines of the program's Measure window or as CSV.
#pragma once

#include <string>
#include <vector>

namespace tarvik::converter {

// The arguments after "measure". Status 0 with the figures on standard output; 1 when the
// dataset cannot be read (the messages of to-vcd) or its saved cursors lie outside the
// buffer; 2 for a usage error or a --from/--to that is no time, lies outside the buffer or
// needs a period that is unknown (one line on standard error naming the value, nothing on
// standard output).
int measure_command(const std::vector<std::string>& args);

// The X and Y cursors a dataset's CFG text saved, as written (a 0 stands for index 0, and
// a negative value is kept), or the file's defaults 1 and 4 where it has no such line.
void saved_cursors(const std::string& cfg_text, int& x, int& y);

} // namespace tarvik::converter
