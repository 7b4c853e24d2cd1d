// One call that puts every owner of the analyser state back to its start-up values, for the
// fixtures: the acquisition settings and the record of the latest capture, the view, the
// screen layout with its widgets, the look, the user's input and the quit flag; then the
// settings of a new dataset (set_defaults), as New gives them. The status panel's change
// memory and the sample buffer stay the fixtures' own business.
#pragma once

#include "acquisition/settings.h"
#include "files/defaults.h"
#include "shell/state.h"
#include "toolkit/ui_state.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik::test {

inline void reset_analyser_state() {
    settings = {};
    const buff_type kept_buffer = captured.buffer; // the fixtures' own business
    captured = {};
    captured.buffer = kept_buffer;
    view = {};
    layout = {};
    look = {};
    user = {};
    quit = false;
    set_defaults();
}

} // namespace tarvik::test
