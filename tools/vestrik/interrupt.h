// Ctrl-C (SIGINT), SIGTERM and SIGHUP. The first of them only raises a flag
// that the work polls between bus calls, so that it lets go of the bus,
// keeps what it wrote as NAME.partial, closes the driver in order (a
// plugin's trace ends complete) and says so. A second one, while that
// cleanup still runs, cannot wait for it: every output being written is
// kept under its partial name at once (an empty one removed), a line says
// so, and the process ends by the signal.
#pragma once

#include <string>

namespace vestrik::tool {

void install_interrupt_handler();
bool interrupted();

// The exit status after the signal that came: 130 for Ctrl-C, 143 for
// SIGTERM, 129 for SIGHUP (128 and the signal, as shells report it).
int interrupt_status();
// Whether status is one of those.
bool is_interruption(int status);
// "interrupted" for Ctrl-C, "stopped by SIGTERM" and so on.
std::string interruption();

// Counts as a poll of check_interrupt() and tells whether a signal came,
// without throwing: for callbacks that the library calls.
bool poll_interrupt();

// Throws the interruption failure when a signal came. what names the work
// in progress for the message.
void check_interrupt(const char *what);

// An output being written through a temporary file: a second signal keeps
// the temporary as partial (renamed, or linked there when link is set: an
// unnamed temporary by its /proc/self/fd name), or removes it while empty.
// Paths up to PATH_MAX; longer ones are left to the normal cleanup.
class KeptOnSecondSignal {
  public:
    KeptOnSecondSignal() = default;
    ~KeptOnSecondSignal() { clear(); }
    KeptOnSecondSignal(const KeptOnSecondSignal &) = delete;
    KeptOnSecondSignal &operator=(const KeptOnSecondSignal &) = delete;

    void set(const std::string &temporary, const std::string &partial, bool link);
    void clear();

  private:
    int slot_ = -1;
};

} // namespace vestrik::tool
