/*
 * Turns SIGINT, SIGTERM and SIGHUP into a flag that the work polls, and rescues half-written
 * outputs when a second signal comes before the work has stopped. The handler stores the first
 * signal's number; the polling functions read it, and exit status and message are derived from it.
 * Outputs register in a fixed table through KeptOnSecondSignal, which the handler walks on a
 * second signal before it ends the process. Work and handler share just that table and the flag,
 * so the order of writes to a slot matters.
 */
#include "interrupt.h"

#include "failure.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vestrik::tool {
namespace {

constexpr std::array handled{SIGINT, SIGTERM, SIGHUP};

// Written once, by the first signal, so status and message keep naming that one whatever follows;
// 0 means none came.
volatile std::sig_atomic_t first_signal = 0;

// VESTRIK_TOOL_INTERRUPT_AFTER=N raises SIGINT at the N-th poll (and
// VESTRIK_TOOL_INTERRUPT_SIGNAL=TERM, HUP or a list such as INT,INT the
// signals, one after the other), so that tests can stop a transfer at a
// reproducible point.
long polls_until_interrupt = -1;
std::array<int, 4> test_signals{SIGINT, 0, 0, 0};

// The outputs a second signal keeps: plain character arrays, so that the
// handler touches nothing but async-signal-safe calls.
struct Kept {
    // used claims a slot for one owner, ready publishes its paths: the handler skips a slot that
    // is claimed but still being filled.
    std::atomic<bool> used{false};
    std::atomic<bool> ready{false};
    bool link = false;
    char temporary[PATH_MAX] = {};
    char partial[PATH_MAX] = {};
};
std::array<Kept, 4> kept;

void say(const char *text) {
    const size_t length = std::strlen(text);
    ssize_t written = ::write(STDERR_FILENO, text, length);
    (void)written;
}

void keep_outputs_now() {
    for (Kept &slot : kept) {
        if (!slot.ready.load())
            continue;
        struct stat info {};
        if (::stat(slot.temporary, &info) == 0 && info.st_size == 0) {
            if (!slot.link)
                ::unlink(slot.temporary);
            continue; // an unnamed one goes with the process
        }
        // linkat() fails when the target exists, so an older partial has to go first; rename()
        // replaces it by itself.
        if (slot.link)
            ::unlink(slot.partial);
        if ((slot.link ? ::linkat(AT_FDCWD, slot.temporary, AT_FDCWD, slot.partial, AT_SYMLINK_FOLLOW)
                       : ::rename(slot.temporary, slot.partial)) == 0) {
            say("vestrik: stopped at once; what was written so far is kept in ");
            say(slot.partial);
            say("\n");
        }
    }
}

extern "C" void on_signal(int signal) {
    if (first_signal == 0) {
        first_signal = signal;
        return;
    }
    // A second signal: the cleanup of the first did not finish in time.
    keep_outputs_now();
    // The default action must be back before raise(), or the signal would land in this handler
    // again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal); // delivered when this handler returns: ends the process
}

int signal_named(const std::string &name) {
    if (name == "TERM")
        return SIGTERM;
    if (name == "HUP")
        return SIGHUP;
    return SIGINT;
}

} // namespace

void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    // All three are blocked while the handler runs, so a SIGTERM during the handling of a SIGINT
    // waits and then counts as the second signal.
    sigemptyset(&action.sa_mask);
    for (const int signal : handled)
        sigaddset(&action.sa_mask, signal);
    for (const int signal : handled) {
        struct sigaction before {};
        sigaction(signal, nullptr, &before);
        // A SIGHUP ignored by nohup stays ignored.
        if (signal == SIGHUP && before.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    if (const char *after = ::secure_getenv("VESTRIK_TOOL_INTERRUPT_AFTER"))
        polls_until_interrupt = std::strtol(after, nullptr, 10);
    if (const char *names = ::secure_getenv("VESTRIK_TOOL_INTERRUPT_SIGNAL")) {
        const std::string list = names;
        size_t count = 0;
        // For INT,TERM the first round takes 0 to comma 3, the second 4 to 8, and at = 9 ends the
        // loop; entries beyond the fourth are dropped.
        for (size_t at = 0; at <= list.size() && count < test_signals.size(); ++count) {
            const size_t comma = std::min(list.find(',', at), list.size());
            test_signals[count] = signal_named(list.substr(at, comma - at));
            at = comma + 1;
        }
    }
}

bool interrupted() { return first_signal != 0; }

int interrupt_status() { return 128 + (first_signal != 0 ? static_cast<int>(first_signal) : SIGINT); }

bool is_interruption(int status) {
    for (const int signal : handled)
        if (status == 128 + signal)
            return true;
    return false;
}

std::string interruption() {
    switch (first_signal) {
    case SIGTERM:
        return "stopped by SIGTERM";
    case SIGHUP:
        return "stopped by SIGHUP (the terminal went away)";
    default:
        return "interrupted";
    }
}

bool poll_interrupt() {
    // With N=3 the polls count 2, 1, 0 and the third raises; afterwards the counter stays 0, and
    // the default -1 never fires.
    if (polls_until_interrupt > 0 && --polls_until_interrupt == 0)
        for (const int signal : test_signals)
            if (signal != 0)
                std::raise(signal);
    return interrupted();
}

void check_interrupt(const char *what) {
    if (poll_interrupt())
        fail(interrupt_status(), format("%s while %s", interruption().c_str(), what));
}

void KeptOnSecondSignal::set(const std::string &temporary, const std::string &partial, bool link) {
    clear();
    if (temporary.size() >= PATH_MAX || partial.size() >= PATH_MAX)
        return;
    // When all four slots are taken the loop ends with slot_ still -1, and this output has only
    // the normal cleanup.
    for (size_t i = 0; i < kept.size(); ++i) {
        bool expected = false;
        if (!kept[i].used.compare_exchange_strong(expected, true))
            continue;
        kept[i].link = link;
        std::memcpy(kept[i].temporary, temporary.c_str(), temporary.size() + 1);
        std::memcpy(kept[i].partial, partial.c_str(), partial.size() + 1);
        kept[i].ready = true;
        slot_ = static_cast<int>(i);
        return;
    }
}

void KeptOnSecondSignal::clear() {
    if (slot_ < 0)
        return;
    // ready falls before used: the other way round, a new owner could claim the slot and overwrite
    // paths the handler still takes as ready.
    kept[static_cast<size_t>(slot_)].ready = false;
    kept[static_cast<size_t>(slot_)].used = false;
    slot_ = -1;
}

} // namespace vestrik::tool
