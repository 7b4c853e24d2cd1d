// The main program: unit start-up, check_parms, init_sys, the command loop and shutdown.
// The program ends with exit code 0 on every path, fatal errors included.
#include "shell/main.h"

#include "acquisition/buffer.h"
#include "files/config.h"
#include "files/dataset.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/dos.h"
#include "platform/runtime/graph.h"
#include "platform/runtime/printer.h"
#include "shell/commands.h"
#include "shell/state.h"
#include "toolkit/tmouse.h"
#include "toolkit/widgets.h"
#include "waveform/layout.h"

namespace tarvik {

void Abort(const std::string& text) {
    WriteLn(text + ": " + GraphErrorMsg(GraphResult()));
    Halt(0);
}

void check_parms() {
    mono_flag = false;
    capture = false;
    special_flag = false;
    for (int i = 1; i <= ParamCount(); ++i) {
        std::string arg = ParamStr(i);
        upstring(arg);
        const auto slash = arg.find('/');
        if (slash == std::string::npos) continue;
        arg.erase(0, slash + 1);
        if (arg.find("MONO") != std::string::npos) mono_flag = true;
        if (arg.find("CAPTURE") != std::string::npos) capture = true;
        if (arg.find("SPECIAL") != std::string::npos) special_flag = true;
    }
}

void init_sys() {
    x_default = 10;
    if (RegisterBGIdriver(EGAVGA_driver) < 0) Abort("EGA/VGA");
    int driver = VGA;
    int mode = 0;
    DetectGraph(driver, mode);
    InitGraph(driver, mode, "");
    graphdriver = static_cast<std::int16_t>(driver);
    graphmode = static_cast<std::int16_t>(mode);
    if (GraphResult() != grOk) {
        WriteLn("Graphics initialization error: Only VGA video supported.");
        Halt(0);
    }
    for (int i = 1; i <= num_colors; ++i)
        colors[i] = capture ? capture_palette[i] : normal_palette[i];
    set_defaults();
    setup_background();
    SetTextStyle(DefaultFont, HorizDir, 1);
    PointerX = static_cast<std::uint16_t>(GetX());
    PointerY = static_cast<std::uint16_t>(GetY());
    if (GetMaxY() > 200) {
        x_inc = 1;
        y_inc = x_default;
        line_height = static_cast<std::int16_t>(2 * x_default);
    } else {
        x_inc = x_default / 2;
        y_inc = x_default / 2;
        line_height = x_default;
    }
    data_start_y = 60;
    menu_start = 27;
    for (auto& c : cursor) c = cursr{};

    get_cfg(cfg_name);
    if (!zr16) prt_port = 0x378;
    // A design whose sample file cannot be read keeps its name, but its files are not
    // written at exit from what is in memory (that would replace its settings with the main
    // file's and make up a zero-filled sample file) until the user captures, loads or saves.
    if (!design_name.empty()) {
        design_not_loaded = !load_design_data(design_name);
        if (!design_not_loaded) load_design_cfg(design_name);
    }

    calc_screen_parms();
    data_end_y =
        static_cast<std::int16_t>((signals_per_screen - 1) * line_height + data_start_y + y_inc);
    row_1 = static_cast<std::int16_t>(data_end_y + 30);
    row_2 = static_cast<std::int16_t>(row_1 + x_default + 4);
    row_3 = static_cast<std::int16_t>(row_2 + x_default + 4);
    row_4 = static_cast<std::int16_t>(row_3 + x_default + 4);
    setup_menu();
    ResetMouse();
    SetColumnRange(get_maxx(), 0);
    SetRowRange(GetMaxY(), 0);
}

void save_design() {
    save_cfg();
    save_data();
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

} // namespace

void program_main() {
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
    do {
        check_mouse();
        check_keyboard();
    } while (!quit);
    end_program();
}

} // namespace tarvik
