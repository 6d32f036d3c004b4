// The library that runs third-party drive firmware on a simulated AVR and
// couples it to a bus simulation (libsd2iec-peer.so: the sd2iec firmware on
// simavr). It is loaded at run time from a path, so that neither the build
// nor an installed plugin depends on it; its C interface is declared here
// as the functions looked up in it.
//
// Its conventions: line masks have one bit per line, 1 = released; time is
// in nanoseconds since the peer was opened; the firmware changes a line only
// at the end of an instruction.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vestrik::iec::sim::avr {

struct PeerHandle; // the library's peer_t

// Line bits of the library's masks.
inline constexpr unsigned peer_atn = 0x01, peer_clock = 0x02, peer_data = 0x04, peer_reset = 0x08,
                          peer_srq = 0x10, peer_all = 0x1f;

class PeerLibrary {
public:
    // Loads the library at path (a bare name is searched as dlopen does)
    // and finds every function; nullptr with the reason.
    static std::shared_ptr<PeerLibrary> load(const std::string &path, std::string *reason);
    ~PeerLibrary();
    PeerLibrary(const PeerLibrary &) = delete;
    PeerLibrary &operator=(const PeerLibrary &) = delete;

    // The library's functions, all present once load() succeeded.
    PeerHandle *(*open)(const char *elf, const char *card_image, int device_number) = nullptr;
    void (*close)(PeerHandle *) = nullptr;
    void (*set_host_lines)(PeerHandle *, unsigned released) = nullptr;
    unsigned (*drive_lines)(PeerHandle *) = nullptr;
    std::uint64_t (*advance_to)(PeerHandle *, std::uint64_t ns) = nullptr;
    std::uint64_t (*now)(PeerHandle *) = nullptr;
    std::uint64_t (*clock_hz)(PeerHandle *) = nullptr;
    void (*set_reset_wired)(PeerHandle *, int wired) = nullptr;
    void (*set_card)(PeerHandle *, int inserted, int write_protected) = nullptr;
    const char *(*error)(PeerHandle *) = nullptr;
    void (*set_trace)(PeerHandle *, std::FILE *) = nullptr;

    const std::string &path() const { return path_; }

private:
    PeerLibrary() = default;
    void *handle_ = nullptr;
    std::string path_;
};

} // namespace vestrik::iec::sim::avr
