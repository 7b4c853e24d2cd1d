// The file menu behind the "f^Ile" menu button: New, Load, Save, save As, Print, Dos,
// aBout, eXit and Quit; the design-name dialog, the command shell and the about box.
#pragma once

#include <string>

namespace tarvik {

// Opens the menu, runs at most one command, closes the menu and repaints.
void file_menu();
// Asks for a design name and loads that dataset (sample file first, then its settings).
void file_load();
// Saves the dataset under design_name, then the main configuration file; with no design
// named it does save_as.
void file_save();
// Asks for a design name and saves the dataset under it. A name the main file would not
// give back as itself at the next start (".", "..", one with a blank, "UNKNOWN") is
// refused with "Not a name to save under..." for 3 seconds, and nothing is written.
void save_as();
// Asks for a design name; returns it upper-cased and without file type.
void get_name(std::string& s);
// The same, with `typed` the whole upper-cased text as typed (its type not yet stripped).
void get_name(std::string& s, std::string& typed);
// Runs the command shell, then starts the analyser's state and screen again from disk.
void go_dos();
// The about box, until it is dismissed.
void about();

} // namespace tarvik
