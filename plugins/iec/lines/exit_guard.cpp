#include "lines/exit_guard.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace vestrik::iec {

namespace {

// Every signal whose default action ends the process and that a program
// can catch.
constexpr int covered[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGABRT};
constexpr std::size_t covered_count = sizeof covered / sizeof covered[0];

struct Piece {
    std::atomic<ExitWork> work{nullptr};
    std::atomic<void *> context{nullptr};
    std::atomic<int> order{0};
};
constexpr std::size_t most_pieces = 32;
std::array<Piece, most_pieces> pieces{};

// What each covered signal did before our handler, replaced when a later
// handler of the application hands over to something else.
struct sigaction previous[covered_count];
std::atomic<bool> installed{false};
std::mutex registry_lock;

// Every piece, in order; each taken from the list as it runs, so that a
// second way out (a signal during exit) does not run it again.
void run_every_piece() noexcept {
    for (int order = exit_release; order <= exit_write; ++order)
        for (auto &piece : pieces)
            if (piece.order.load() == order)
                if (ExitWork work = piece.work.exchange(nullptr))
                    work(piece.context.load());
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
        run_every_piece();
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

// exit() with a piece still registered: static destructors run before the
// process ends, this one among them.
struct AtExit {
    ~AtExit() { run_every_piece(); }
} at_exit;

} // namespace

void exit_guard_add(ExitWork work, void *context, ExitOrder order) {
    std::lock_guard<std::mutex> hold(registry_lock);
    for (auto &piece : pieces) {
        ExitWork empty = nullptr;
        if (piece.work.load() == nullptr) {
            piece.context = context;
            piece.order = order;
            if (piece.work.compare_exchange_strong(empty, work))
                break;
        }
    }
    if (!installed)
        install();
}

void exit_guard_remove(ExitWork work, void *context) {
    std::lock_guard<std::mutex> hold(registry_lock);
    bool any = false;
    for (auto &piece : pieces) {
        if (piece.work.load() == work && piece.context.load() == context)
            piece.work = nullptr;
        any |= piece.work.load() != nullptr;
    }
    if (!any && installed)
        uninstall();
}

const int *exit_guard_signals(int *count) {
    *count = static_cast<int>(covered_count);
    return covered;
}

} // namespace vestrik::iec
