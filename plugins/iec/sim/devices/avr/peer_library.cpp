#include "sim/devices/avr/peer_library.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace vestrik::iec::sim::avr {

namespace {

// One function of the library into its slot; a missing one is named.
template <typename F>
bool find(void *handle, const char *name, F &slot, std::string *missing) {
    void *address = ::dlsym(handle, name);
    if (!address) {
        *missing += (missing->empty() ? "" : ", ") + std::string(name);
        return false;
    }
    slot = reinterpret_cast<F>(address);
    return true;
}

} // namespace

std::shared_ptr<PeerLibrary> PeerLibrary::load(const std::string &path, std::string *reason) {
    // Loaded once per path and kept for the life of the process: the
    // simulator behind it keeps process-wide state (its logger), and a
    // library that stays loaded keeps its name in a leak checker's reports.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<PeerLibrary>> loaded;
    const std::lock_guard<std::mutex> lock(mutex);
    if (auto found = loaded.find(path); found != loaded.end())
        return found->second;
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = ::dlerror();
        *reason = "cannot load the firmware peer library " + path + ": " + (why ? why : "unknown error") +
                  " (it is built by ../shared/peers/sd2iec/build.sh; it needs simavr's libsimavr2)";
        return nullptr;
    }
    std::shared_ptr<PeerLibrary> library(new PeerLibrary);
    library->handle_ = handle;
    library->path_ = path;
    std::string missing;
    PeerLibrary &l = *library;
    find(handle, "peer_open", l.open, &missing);
    find(handle, "peer_close", l.close, &missing);
    find(handle, "peer_set_host_lines", l.set_host_lines, &missing);
    find(handle, "peer_drive_lines", l.drive_lines, &missing);
    find(handle, "peer_advance_to", l.advance_to, &missing);
    find(handle, "peer_now", l.now, &missing);
    find(handle, "peer_clock_hz", l.clock_hz, &missing);
    find(handle, "peer_set_reset_wired", l.set_reset_wired, &missing);
    find(handle, "peer_set_card", l.set_card, &missing);
    find(handle, "peer_error", l.error, &missing);
    find(handle, "peer_set_trace", l.set_trace, &missing);
    if (!missing.empty()) {
        ::dlclose(handle);
        *reason = "the firmware peer library " + path + " lacks " + missing + ": not a peer library of this kind";
        return nullptr;
    }
    loaded.emplace(path, library);
    return library;
}

PeerLibrary::~PeerLibrary() = default;

} // namespace vestrik::iec::sim::avr
