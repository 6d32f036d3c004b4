#include "interrupt.h"

#include "failure.h"

#include <csignal>
#include <cstdlib>

namespace vestrik::tool {
namespace {

volatile std::sig_atomic_t interrupt_flag = 0;

// VESTRIK_TOOL_INTERRUPT_AFTER=N raises SIGINT at the N-th poll, so tests can
// press Ctrl-C at a reproducible point of a transfer.
long polls_until_interrupt = -1;

extern "C" void on_interrupt(int) {
    interrupt_flag = 1;
    std::signal(SIGINT, SIG_DFL);
}

} // namespace

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    if (const char *after = std::getenv("VESTRIK_TOOL_INTERRUPT_AFTER"))
        polls_until_interrupt = std::strtol(after, nullptr, 10);
}

bool interrupted() { return interrupt_flag != 0; }

bool poll_interrupt() {
    if (polls_until_interrupt > 0 && --polls_until_interrupt == 0)
        std::raise(SIGINT);
    return interrupted();
}

void check_interrupt(const char *what) {
    if (poll_interrupt())
        fail(exit_interrupted, format("interrupted while %s", what));
}

} // namespace vestrik::tool
