#include "plugin/notice.h"

#include <mutex>

#include "trace/trace.h"
#include "vestrik.h"

namespace vestrik::plugin {
namespace {

// A plugin may send notices from a thread of its own while the client sets
// its handler, so handler and context are read and written as a pair.
std::mutex handler_lock;
vestrik_notice_callback handler = nullptr;
void *handler_context = nullptr;

} // namespace

int forward_notice(int kind, const char *text) noexcept {
    vestrik_notice_callback callback = nullptr;
    void *context = nullptr;
    {
        const std::lock_guard<std::mutex> hold(handler_lock);
        callback = handler;
        context = handler_context;
    }
    const char *shown = text != nullptr ? text : "";
    // Outside the lock: the handler may set another handler.
    const int answer = callback != nullptr ? callback(context, kind, shown) : 0;
    trace::notice(kind, shown, answer);
    return answer;
}

} // namespace vestrik::plugin

extern "C" {

void vestrik_set_notice_handler(vestrik_notice_callback callback, void *context) {
    const std::lock_guard<std::mutex> hold(vestrik::plugin::handler_lock);
    vestrik::plugin::handler = callback;
    vestrik::plugin::handler_context = context;
}

} // extern "C"
