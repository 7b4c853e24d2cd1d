// STAND-IN main program, for builds without the analyser's shell: it draws nothing and
// waits for Esc. The shell's program_main (shell/main.cpp) replaces it: the definition
// here is weak, and the linker takes the shell's from the libraries listed before this one.
#include "platform/crt.h"
#include "shell/main.h"

namespace tarvik {

[[gnu::weak]] void program_main() {
    for (;;) {
        const char c = ReadKey();
        if (c == 27) return;
        if (c == 0) ReadKey(); // the scan code of an extended key
    }
}

} // namespace tarvik
