// The main program: unit start-up, check_parms, init_sys, the command loop and shutdown.
// The program ends with exit code 0, or 1 after a fatal error (the screen cannot be opened,
// the configuration file can neither be read nor created), so that a caller can tell.
#include "shell/main.h"

#include "acquisition/buffer.h"
#include "acquisition/port_setup.h"
#include "acquisition/settings.h"
#include "files/config.h"
#include "files/dataset.h"
#include "files/defaults.h"
#include "files/safe_file.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"
#include "shell/commands.h"
#include "shell/state.h"
#include "toolkit/tmouse.h"
#include "toolkit/ui_state.h"
#include "toolkit/widgets.h"
#include "toolkit/windows.h"
#include "waveform/layout.h"
#include "waveform/view.h"

namespace tarvik {

void Abort(const std::string& text) {
    WriteLn(text + ": " + GraphErrorMsg(GraphResult()));
    Halt(1);
}

namespace {

void test_ports(const port_list& ports) {
    for (const std::uint16_t port : ports)
        if (!test_prt(port))
            WriteLn("Initialization error : SPECIFIED PRINTER PORT NOT RESPOMDING.");
}

// Names a file just brought narrow every label's click rectangle to its new name, as a
// name given always does; a label drawn again takes its nine characters back.
void fit_name_labels(bool names_read) {
    if (!names_read) return;
    for (int k = 1; k <= 16; ++k)
        layout.signal_name[k].fit(captured.names[static_cast<std::size_t>(k - 1)]);
}

} // namespace

void new_defaults() {
    set_defaults();
    for (int k = 1; k <= 16; ++k) {
        layout.signal_name[k] = name{};
        layout.signal_name[k].fit(captured.names[static_cast<std::size_t>(k - 1)]);
    }
}

void read_cfg(const std::string& file_name) {
    bool names_read = false;
    const port_list ports = get_cfg(file_name, &names_read);
    fit_name_labels(names_read);
    test_ports(ports);
}

void read_design_cfg(const std::string& design) {
    bool names_read = false;
    const port_list ports = load_design_cfg(design, &names_read);
    fit_name_labels(names_read);
    test_ports(ports);
}

void check_parms() {
    look.mono_flag = false;
    look.capture = false;
    look.special_flag = false;
    for (int i = 1; i <= ParamCount(); ++i) {
        std::string arg = ParamStr(i);
        upstring(arg);
        const auto slash = arg.find('/');
        if (slash == std::string::npos) continue;
        arg.erase(0, slash + 1);
        if (arg.find("MONO") != std::string::npos) look.mono_flag = true;
        if (arg.find("CAPTURE") != std::string::npos) look.capture = true;
        if (arg.find("SPECIAL") != std::string::npos) look.special_flag = true;
    }
}

void init_sys() {
    layout.x_default = 10;
    if (RegisterBGIdriver(EGAVGA_driver) < 0) Abort("EGA/VGA");
    int driver = VGA;
    int mode = 0;
    DetectGraph(driver, mode);
    InitGraph(driver, mode, "");
    layout.graphdriver = static_cast<std::int16_t>(driver);
    layout.graphmode = static_cast<std::int16_t>(mode);
    if (GraphResult() != grOk) {
        WriteLn("Graphics initialization error: Only VGA video supported.");
        Halt(1);
    }
    for (int i = 1; i <= num_colors; ++i)
        look.colors[i] = look.capture ? capture_palette[i] : normal_palette[i];
    new_defaults();
    setup_background();
    SetTextStyle(DefaultFont, HorizDir, 1);
    user.PointerX = static_cast<std::uint16_t>(GetX());
    user.PointerY = static_cast<std::uint16_t>(GetY());
    if (GetMaxY() > 200) {
        start_view(1);
        layout.y_inc = layout.x_default;
        layout.line_height = static_cast<std::int16_t>(2 * layout.x_default);
    } else {
        start_view(layout.x_default / 2);
        layout.y_inc = layout.x_default / 2;
        layout.line_height = layout.x_default;
    }
    layout.data_start_y = 60;
    layout.menu_start = 27;
    for (auto& c : layout.cursor) c = cursr{};

    // Saves a kill or a crash cut off are completed or undone before any file is read.
    finish_cut_off_saves();
    read_cfg(cfg_name);
    if (!settings.zr16) settings.prt_port = 0x378;
    // A design whose sample file cannot be read keeps its name, but its files are not
    // written at exit from what is in memory (that would replace its settings with the main
    // file's and make up a zero-filled sample file) until the user captures, loads or saves.
    if (!settings.design_name.empty()) {
        captured.design_not_loaded = !load_design_data(settings.design_name);
        if (!captured.design_not_loaded) read_design_cfg(settings.design_name);
    }

    calc_screen_parms();
    layout.data_end_y = static_cast<std::int16_t>(
        (view.signals_per_screen - 1) * layout.line_height + layout.data_start_y + layout.y_inc);
    layout.row_1 = static_cast<std::int16_t>(layout.data_end_y + 30);
    layout.row_2 = static_cast<std::int16_t>(layout.row_1 + layout.x_default + 4);
    layout.row_3 = static_cast<std::int16_t>(layout.row_2 + layout.x_default + 4);
    layout.row_4 = static_cast<std::int16_t>(layout.row_3 + layout.x_default + 4);
    setup_menu();
    ResetMouse();
    SetColumnRange(get_maxx(), 0);
    SetRowRange(GetMaxY(), 0);
}

void save_design() {
    save_dataset();
}

void save_environment() {
    put_cfg(cfg_name);
    if (design_to_save()) save_design();
}

namespace {

// Esc in the command loop, and closing the window wherever the program is.
[[noreturn]] void end_program() {
    save_environment();
    CloseGraph();
    capture_unit_done();
    Halt(0);
}

// SIGINT, wherever the program is: as Ctrl-C typed there (nothing is saved).
[[noreturn]] void break_program() {
    misctool::Abort("Program terminated by user");
}

} // namespace

void program_main() {
    // A save into a FIFO that nobody reads waits a few seconds for a reader, unless the
    // program is closing.
    set_wait_cancelled(&closing_requested);
    // Unit start-up, in the order the units initialise: console, mouse interface, graphics,
    // printer device, capture engine.
    mouse_unit_init();
    platform::printer_unit_init();
    capture_unit_init();

    check_parms();
    init_sys();
    paint_screen();
    ResetMouse();
    PointerOn();
    quit = false;
    set_close_handler(&end_program);
    set_break_handler(&break_program);
    do {
        check_mouse();
        check_keyboard();
    } while (!quit);
    end_program();
}

} // namespace tarvik
