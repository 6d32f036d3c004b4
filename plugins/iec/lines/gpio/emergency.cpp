#include "lines/gpio/emergency.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "lines/gpio/port.h"

namespace vestrik::iec::gpio {

namespace {

// Every signal whose default action ends the process and that a program
// can catch.
constexpr int covered[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGABRT};
constexpr std::size_t covered_count = sizeof covered / sizeof covered[0];

constexpr std::size_t most_ports = 8;
std::array<std::atomic<Port *>, most_ports> ports{};

// What each covered signal did before our handler, replaced when a later
// handler of the application hands over to something else.
struct sigaction previous[covered_count];
std::atomic<bool> installed{false};
std::mutex registry_lock;

void release_every_port() noexcept {
    for (auto &slot : ports)
        if (Port *port = slot.load())
            port->release_all_now();
}

std::size_t slot_of(int signal) {
    for (std::size_t i = 0; i < covered_count; ++i)
        if (covered[i] == signal)
            return i;
    return covered_count;
}

bool is_ours(const struct sigaction &action);
extern "C" void on_signal(int signal, siginfo_t *info, void *context);

// Our handler in front of `before`, keeping what the application asked of
// interrupted system calls and of the signal mask.
struct sigaction ours_before(const struct sigaction &before) {
    struct sigaction ours {};
    ours.sa_sigaction = on_signal;
    ours.sa_flags = SA_SIGINFO | (before.sa_flags & (SA_RESTART | SA_ONSTACK | SA_NODEFER));
    ours.sa_mask = before.sa_mask;
    return ours;
}

extern "C" void on_signal(int signal, siginfo_t *info, void *context) {
    const std::size_t slot = slot_of(signal);
    if (slot == covered_count)
        return;
    const struct sigaction before = previous[slot];
    if (before.sa_flags & SA_SIGINFO) {
        if (before.sa_sigaction) {
            before.sa_sigaction(signal, info, context);
        }
    } else if (before.sa_handler == SIG_IGN) {
        return;
    } else if (before.sa_handler != SIG_DFL && before.sa_handler) {
        before.sa_handler(signal);
    } else {
        // The default action ends the process: let go first, then take it.
        release_every_port();
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(signal, &fallback, nullptr);
        raise(signal); // delivered when this handler returns
        return;
    }
    // The application's handler ran. If it put another disposition in
    // place of ours (the tool sets the default back after a first Ctrl-C),
    // remember that one and stay in front of it.
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    if (!is_ours(now) && !(!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)) {
        previous[slot] = now;
        const struct sigaction ours = ours_before(now);
        sigaction(signal, &ours, nullptr);
    }
}

bool is_ours(const struct sigaction &action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == on_signal;
}

void install() {
    for (std::size_t i = 0; i < covered_count; ++i) {
        struct sigaction now {};
        sigaction(covered[i], nullptr, &now);
        // An ignored signal ends nothing; a handler of ours left from before
        // must not become its own predecessor.
        if (is_ours(now) || (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN))
            continue;
        previous[i] = now;
        const struct sigaction ours = ours_before(now);
        sigaction(covered[i], &ours, nullptr);
    }
    installed = true;
}

void uninstall() {
    for (std::size_t i = 0; i < covered_count; ++i) {
        struct sigaction now {};
        sigaction(covered[i], nullptr, &now);
        if (is_ours(now))
            sigaction(covered[i], &previous[i], nullptr);
    }
    installed = false;
}

// exit() with a port still open: static destructors run before the
// process ends, this one among them.
struct AtExit {
    ~AtExit() { release_every_port(); }
} at_exit;

} // namespace

void emergency_register(Port *port) {
    std::lock_guard<std::mutex> hold(registry_lock);
    for (auto &slot : ports) {
        Port *empty = nullptr;
        if (slot.compare_exchange_strong(empty, port))
            break;
    }
    if (!installed)
        install();
}

void emergency_unregister(Port *port) {
    std::lock_guard<std::mutex> hold(registry_lock);
    bool any = false;
    for (auto &slot : ports) {
        Port *mine = port;
        slot.compare_exchange_strong(mine, nullptr);
        any |= slot.load() != nullptr;
    }
    if (!any && installed)
        uninstall();
}

const int *emergency_signals(int *count) {
    *count = static_cast<int>(covered_count);
    return covered;
}

} // namespace vestrik::iec::gpio
