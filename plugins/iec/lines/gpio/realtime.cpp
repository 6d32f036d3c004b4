/*
 * Applies the tuning steps of realtime=yes through the host table and undoes them on destruction.
 * The constructor tries memory locking, pinning and real-time scheduling independently, so one
 * refusal adds a warning without stopping the others. Later, raise() and lower() switch the
 * scheduling around timing windows.
 */
#include "lines/gpio/realtime.h"

#include <cstring>

namespace vestrik::iec::gpio {

namespace {

std::string refused(const char *step, int error, const char *remedy) {
    return std::string("realtime=yes: ") + step + " is not permitted (" + std::strerror(error) + "); going on without it. " +
           remedy;
}

} // namespace

Realtime::Realtime(const Settings &settings, const vestrik_gpio_host &host) : host_(host) {
    if (!settings.realtime)
        return;
    if (const int error = host_.lock_memory())
        warnings_.push_back(refused("locking the memory", error,
                                    "Raise the memlock limit (ulimit -l unlimited, or memlock in "
                                    "/etc/security/limits.conf) or grant CAP_IPC_LOCK."));
    else
        locked_ = true;

    const int count = host_.cpu_count();
    // Without cpu= the thread is pinned to the CPU it is running on now. If that cannot be told (a
    // negative number), pinning is reported as EINVAL without being tried.
    const int cpu = settings.cpu.value_or(host_.current_cpu());
    // On a host with 4 CPUs, cpu=4 is refused here with "0 to 3".
    if (settings.cpu && (*settings.cpu < 0 || *settings.cpu >= count)) {
        warnings_.push_back("realtime=yes: cpu=" + std::to_string(*settings.cpu) + " does not exist (this host has CPUs 0 to " +
                            std::to_string(count - 1) + "); the thread is not pinned.");
    } else if (const int error = cpu < 0 ? EINVAL : host_.pin_to_cpu(cpu)) {
        warnings_.push_back(refused("pinning to a CPU", error, "Check cpu= against the CPUs this process may use (taskset -p)."));
    } else {
        pinned_ = true;
        cpu_ = cpu;
    }

    // Tried once now, so that a refusal is told at open and not in the
    // middle of the first transfer.
    if (const int error = host_.set_realtime(1)) {
        warnings_.push_back(refused("real-time scheduling", error,
                                    "Give the user an rtprio limit through a group (@gpio - rtprio 10 in "
                                    "/etc/security/limits.conf), not file capabilities on the program."));
    } else {
        // The trial is undone at once, as real-time scheduling belongs only to windows.
        host_.set_realtime(0);
        scheduling_ = true;
    }
}

// Only steps that succeeded are undone, and scheduling is restored first in case a window is still
// open.
Realtime::~Realtime() {
    leave_window();
    if (pinned_)
        host_.unpin();
    if (locked_)
        host_.unlock_memory();
}

void Realtime::raise() {
    // On refusal raised_ stays false, so leave_window() has nothing to undo, and complete() turns
    // false.
    if (host_.set_realtime(1) == 0)
        raised_ = true;
    else
        scheduling_ = false; // withdrawn since the open; stop asking
}

void Realtime::lower() {
    host_.set_realtime(0);
    raised_ = false;
}

} // namespace vestrik::iec::gpio
