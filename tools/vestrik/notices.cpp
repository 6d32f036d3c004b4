#include "notices.h"

#include "interrupt.h"

#include <vestrik.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace vestrik::tool {
namespace {

// The driver may speak from a thread of its own.
std::mutex heard_lock;
std::vector<std::string> warnings;
std::size_t work_started = 0;
std::string last_wait;

void print(const char *prefix, const std::string &text) {
    // A progress bar on the terminal gives way for the line; it is drawn
    // again at its next step.
    const char *clear = ::isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "";
    std::fprintf(stderr, "%svestrik: %s%s\n", clear, prefix, text.c_str());
    std::fflush(stderr);
}

extern "C" int on_notice(void *, int kind, const char *text) {
    const std::string said = text != nullptr ? text : "";
    try {
        const std::lock_guard<std::mutex> hold(heard_lock);
        if (kind == VESTRIK_NOTICE_WAITING) {
            if (said != last_wait && !interrupted())
                print("", said + (said.empty() ? "" : "; Ctrl-C stops waiting"));
            last_wait = said;
        } else if (std::find(warnings.begin(), warnings.end(), said) == warnings.end()) {
            warnings.push_back(said);
            print("warning: ", said);
        }
    } catch (...) {
        // Out of memory for a message: the work goes on without it.
    }
    return kind == VESTRIK_NOTICE_WAITING && interrupted() ? 1 : 0;
}

} // namespace

void install_notice_handler() { vestrik_set_notice_handler(on_notice, nullptr); }

std::vector<std::string> warnings_heard() {
    const std::lock_guard<std::mutex> hold(heard_lock);
    return warnings;
}

} // namespace vestrik::tool

namespace vestrik::tool {

void mark_work_started() {
    const std::lock_guard<std::mutex> hold(heard_lock);
    work_started = warnings.size();
}

std::vector<std::string> warnings_since_work() {
    const std::lock_guard<std::mutex> hold(heard_lock);
    return {warnings.begin() + static_cast<long>(std::min(work_started, warnings.size())), warnings.end()};
}

} // namespace vestrik::tool
