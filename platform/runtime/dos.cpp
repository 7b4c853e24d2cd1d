// DOS services: the interrupt vector table, software interrupts, the machine's own timer
// and keyboard handlers, the command line, Exec and Halt.
#include "platform/runtime/dos.h"

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/keys.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/machine/mouse_driver.h"
#include "platform/runtime/ports.h"

extern char** environ;

namespace tarvik {

int DosError = 0;

namespace platform {
namespace {

constexpr std::uint8_t iret_opcode = 0xCF;
// What a real handler's first byte reads as: "push bp", as compiled handlers start.
constexpr std::uint8_t handler_opcode = 0x55;

constexpr std::uint8_t timer_vector = 0x08;
constexpr std::uint8_t keyboard_vector = 0x09;
constexpr std::uint8_t mouse_vector = 0x33;
constexpr std::uint16_t keyboard_data_port = 0x60;
constexpr std::uint8_t break_bit = 0x80;

std::array<std::atomic<interrupt_handler>, 256> vectors;

std::atomic<std::uint32_t> tick_count{0};
// The buffer word held for a make code: valid bit 24, make code 16..23, word 0..15.
constexpr std::uint32_t pending_valid = 1u << 24;
std::atomic<std::uint32_t> pending_key{0};

std::mutex args_lock;
std::vector<std::string> program_args;
std::mutex shell_lock;
std::string shell_command;
std::atomic<bool> shell_active{false};

// Vector 08h: the BIOS time of day.
void machine_timer_isr() {
    tick_count.fetch_add(1, std::memory_order_relaxed);
}

// Vector 09h: reads the scan code at port 60h; a make code puts its key in the buffer.
// The word comes from the host, which knows the shift state and the character of the key
// it pressed; a make code without a host key behind it gives the unshifted key.
void machine_keyboard_isr() {
    const std::uint8_t scan = keyboard_controller_read();
    if (scan & break_bit) return;
    const std::uint32_t pending = pending_key.load();
    if ((pending & pending_valid) && ((pending >> 16) & 0xFF) == scan) {
        pending_key.store(0);
        key_buffer_push(static_cast<std::uint16_t>(pending & 0xFFFF));
        return;
    }
    if (auto key = key_for_make(scan)) key_buffer_push(key->word());
}

} // namespace

std::uint8_t keyboard_controller_read() {
    return inportb(keyboard_data_port);
}

void set_pending_key(std::uint8_t make, std::uint16_t word) {
    pending_key.store(pending_valid | std::uint32_t(make) << 16 | word);
}

void vectors_reset(bool with_mouse) {
    for (auto& v : vectors) v.store(&iret_stub);
    vectors[timer_vector].store(&machine_timer_isr);
    vectors[keyboard_vector].store(&machine_keyboard_isr);
    vectors[mouse_vector].store(with_mouse ? &mouse_driver_entry : &iret_stub);
    pending_key.store(0);
}

std::uint32_t time_of_day_ticks() {
    return tick_count.load(std::memory_order_relaxed);
}

void set_program_args(std::vector<std::string> args) {
    std::lock_guard guard(args_lock);
    program_args = std::move(args);
}

void set_shell_command(std::string command) {
    std::lock_guard guard(shell_lock);
    shell_command = std::move(command);
}

bool shell_running() {
    return shell_active.load();
}

// Hardware interrupts from host threads. Handlers touch only atomics and the key buffer,
// so two host threads raising at once need no lock between them.
void raise_interrupt(std::uint8_t vector) {
    if (interrupt_handler h = vectors[vector].load()) h();
}

} // namespace platform

void GetIntVec(std::uint8_t vector, interrupt_handler& handler) {
    handler = platform::vectors[vector].load();
}

void SetIntVec(std::uint8_t vector, interrupt_handler handler) {
    platform::vectors[vector].store(handler);
}

void iret_stub() {}

std::uint8_t code_byte_at(interrupt_handler handler) {
    // A nil vector reads as IRET too: nothing answers there.
    if (handler == nullptr || handler == &iret_stub) return platform::iret_opcode;
    return platform::handler_opcode;
}

void Intr(std::uint8_t vector, Registers& regs) {
    intr_registers() = regs;
    if (interrupt_handler h = platform::vectors[vector].load()) h();
    regs = intr_registers();
}

int ParamCount() {
    std::lock_guard guard(platform::args_lock);
    return static_cast<int>(platform::program_args.size());
}

std::string ParamStr(int index) {
    if (index == 0) return "tarvik";
    std::lock_guard guard(platform::args_lock);
    if (index < 0 || index > static_cast<int>(platform::program_args.size())) return {};
    return platform::program_args[index - 1];
}

namespace {

bool is_command_interpreter(const std::string& path) {
    static constexpr std::string_view name = "c:\\command.com";
    if (path.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[i])) != name[i]) return false;
    return true;
}

// Runs argv and waits for it; -1 when it could not be started.
int spawn_and_wait(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A shell that could not run its program exits with 127.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
    return 0;
}

} // namespace

void Exec(const std::string& path, const std::string& command_tail) {
    std::fflush(stdout);
    if (!is_command_interpreter(path)) {
        DosError = 2; // file not found: only the command interpreter exists on this machine
        return;
    }
    std::vector<std::string> args;
    std::string configured;
    {
        std::lock_guard guard(platform::shell_lock);
        configured = platform::shell_command;
    }
    // A command tail "/C command" runs one command, as the interpreter does.
    std::string_view tail = command_tail;
    while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
    const bool one_command =
        tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'c' || tail[1] == 'C');
    if (!configured.empty()) {
        args = {"/bin/sh", "-c", configured};
    } else {
        const char* env_shell = std::getenv("SHELL");
        args = {env_shell && *env_shell ? env_shell : "/bin/sh"};
    }
    if (one_command) {
        tail.remove_prefix(2);
        args = {"/bin/sh", "-c", std::string(tail)};
    }
    platform::shell_active.store(true);
    platform::input_arrived(); // wakes the host so that it hides the window now
    const int result = spawn_and_wait(std::move(args));
    platform::shell_active.store(false);
    platform::input_arrived();
    DosError = result == 0 ? 0 : 2;
}

[[noreturn]] void Halt(int code) {
    std::fflush(stdout);
    throw program_halt{code};
}

} // namespace tarvik
