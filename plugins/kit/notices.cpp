#include "kit/notices.h"

#include <atomic>

namespace vestrik::kit {

namespace {

// Set at binding, read from any thread of the plugin.
std::atomic<vestrik_plugin_notice_t> forwarder_{nullptr};

} // namespace

void set_notice_forwarder(vestrik_plugin_notice_t forwarder) { forwarder_.store(forwarder); }

int notice(int kind, const std::string &text) noexcept {
    const vestrik_plugin_notice_t forwarder = forwarder_.load();
    return forwarder ? forwarder(kind, text.c_str()) : 0;
}

} // namespace vestrik::kit
