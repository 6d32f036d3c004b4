// Work for the exits that skip the driver's close: a fatal signal (a second
// Ctrl-C, SIGTERM, SIGHUP, SIGPIPE, an abort) or exit() with the driver
// still open. The GPIO character device keeps a line at the value last
// written after the process is gone, so a wire left asserted would stay
// pulled (and a RESET line would hold every drive in reset) until the next
// program touched it; a trace file would lose the tail it had not written.
#pragma once

namespace vestrik::iec {

// One piece of work: async-signal-safe (it may run inside a signal
// handler), never throwing.
using ExitWork = void (*)(void *context) noexcept;

// Lower orders run first: letting go of the lines, then telling the traces
// what the wires then showed, then writing the traces out.
enum ExitOrder { exit_release = 0, exit_observe = 1, exit_write = 2 };

// While at least one piece is registered, the handlers are in place: each
// runs every registered piece, then hands the signal on to the handler that
// was there before (or its default action). A handler that an application
// installs later and that puts the default back is noticed and followed, so
// the tool's "second Ctrl-C ends at once" still runs them. exit() runs them
// from a static destructor. A piece runs once at most per registration.
void exit_guard_add(ExitWork work, void *context, ExitOrder order);
void exit_guard_remove(ExitWork work, void *context);

// The signals covered, for the guide and the tests.
const int *exit_guard_signals(int *count);

} // namespace vestrik::iec
