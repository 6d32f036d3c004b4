/*
 * Runs firmware in an external peer library as one device on the bus, translating both line states
 * and time between the two. open() checks the settings, starts the peer and wraps it; joined()
 * then ties the peer's clock to the bus's. From there run_until() advances the firmware and
 * publishes a changed set of lines, while lines_changed() feeds it what the others pull. A change
 * that cannot go on the bus yet is kept as pending, and next_change() reports its time.
 */
#include "sim/devices/avr/firmware_peer.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vestrik::iec::sim::avr {

namespace {

// The library's line bits against ours.
struct LineBit {
    unsigned peer;
    unsigned line;
};
// The two sides have opposite polarity: a set peer bit means released, a set bus bit means
// asserted. If every peer bit here is set except peer_clock, asserted_of() returns just
// line_clock, and released_of() turns that back.
constexpr LineBit line_bits[] = {
    {peer_atn, line_atn}, {peer_clock, line_clock}, {peer_data, line_data}, {peer_reset, line_reset}, {peer_srq, line_srq},
};

unsigned asserted_of(unsigned released) {
    unsigned lines = 0;
    for (const LineBit &bit : line_bits)
        if (!(released & bit.peer))
            lines |= bit.line;
    return lines;
}

unsigned released_of(unsigned asserted) {
    unsigned released = peer_all;
    for (const LineBit &bit : line_bits)
        if (asserted & bit.line)
            released &= ~bit.peer;
    return released;
}

std::string base_name(const std::string &path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The card image: the library takes whole units of 512 KiB and at least one.
bool card_usable(const std::string &card, std::string *reason) {
    struct stat status {};
    // Write access is needed even for a write-protected card, since that switch is only passed to
    // the peer later and does not change how the file is checked.
    if (::stat(card.c_str(), &status) != 0 || ::access(card.c_str(), R_OK | W_OK) != 0) {
        *reason = "card \"" + card + "\" cannot be opened for reading and writing: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode) || status.st_size < 512 * 1024) {
        *reason = "card \"" + card + "\" is not an SD card image: a raw FAT image of at least 512 KiB";
        return false;
    }
    return true;
}

} // namespace

// Settings are checked before the library is loaded, so a wrong path or number is reported without
// starting anything. reason must not be null: the failure paths write through it.
std::unique_ptr<FirmwarePeer> FirmwarePeer::open(const FirmwareSettings &settings, std::string *reason) {
    if (settings.device < 8 || settings.device > 11) {
        *reason = "the sd2iec board takes device numbers 8 to 11 (its address jumpers), not " +
                  std::to_string(settings.device);
        return nullptr;
    }
    if (settings.firmware.empty() || ::access(settings.firmware.c_str(), R_OK) != 0) {
        *reason = settings.firmware.empty()
                      ? std::string("no firmware: name the firmware's ELF file, as in firmware=sd2iec.elf")
                      : "firmware \"" + settings.firmware + "\" cannot be read: " + std::strerror(errno);
        return nullptr;
    }
    if (settings.card.empty()) {
        *reason = "no card: name an SD card image (a raw FAT image), as in card=sd.img";
        return nullptr;
    }
    if (!card_usable(settings.card, reason))
        return nullptr;
    auto library = PeerLibrary::load(settings.library, reason);
    if (!library)
        return nullptr;
    PeerHandle *peer = library->open(settings.firmware.c_str(), settings.card.c_str(), settings.device);
    if (!peer) {
        *reason = "the firmware peer could not start " + settings.firmware + " on " + settings.card;
        return nullptr;
    }
    std::FILE *log = nullptr;
    if (!settings.log.empty() && !(log = std::fopen(settings.log.c_str(), "w"))) {
        *reason = "firmware-log \"" + settings.log + "\" cannot be written: " + std::strerror(errno);
        // No FirmwarePeer owns the handle yet, so it has to be closed here.
        library->close(peer);
        return nullptr;
    }
    library->set_trace(peer, log);
    library->set_card(peer, 1, settings.write_protected ? 1 : 0);
    library->set_reset_wired(peer, settings.reset_wired ? 1 : 0);
    auto made = std::unique_ptr<FirmwarePeer>(new FirmwarePeer(std::move(library), peer, settings));
    made->log_ = log;
    return made;
}

FirmwarePeer::FirmwarePeer(std::shared_ptr<PeerLibrary> library, PeerHandle *peer, FirmwareSettings settings)
    : library_(std::move(library)), peer_(peer), settings_(std::move(settings)) {
    const std::uint64_t hz = library_->clock_hz(peer_);
    // Rounds up to whole nanoseconds, so next_change() does not promise a change too early: 8 MHz
    // gives 125, 3 MHz gives 334 rather than 333. A reported clock of 0 falls back to 125.
    cycle_ = hz ? static_cast<Nanoseconds>((1000000000ull + hz - 1) / hz) : 125;
    published_ = library_->drive_lines(peer_) & peer_all;
}

FirmwarePeer::~FirmwarePeer() {
    // The peer was given log_ for its trace, so it is closed before the file is.
    library_->close(peer_);
    if (log_)
        std::fclose(log_);
}

void FirmwarePeer::joined(Bus &bus, DeviceId id) {
    id_ = id;
    // A peer already at 2000 ns that joins at bus time 5000 gets origin 3000, so its own time plus
    // origin_ is bus time.
    origin_ = bus.now() - static_cast<Nanoseconds>(library_->now(peer_));
    library_->set_host_lines(peer_, released_of(bus.outputs_of_others(id)));
    // The bus starts a new device with all outputs released. Lines the firmware already holds are
    // therefore queued as a change, and published_ is set to what the bus really has.
    if (published_ != peer_all) {
        pending_ = true;
        pending_at_ = bus.now();
        pending_lines_ = published_;
        published_ = peer_all;
    }
}

Nanoseconds FirmwarePeer::peer_time() const { return origin_ + static_cast<Nanoseconds>(library_->now(peer_)); }

// The firmware cannot change a line sooner than its next instruction ends.
Nanoseconds FirmwarePeer::next_change() const { return pending_ ? pending_at_ : peer_time() + cycle_; }

void FirmwarePeer::publish(Bus &bus, Nanoseconds at, unsigned released) {
    published_ = released;
    const unsigned asserted = asserted_of(released);
    // Every line is either asserted or released here, so the call replaces this device's whole
    // output and no earlier assertion lingers.
    bus.drive_at(id_, at < bus.now() ? bus.now() : at, asserted, all_lines & ~asserted);
}

void FirmwarePeer::run_until(Bus &bus, Nanoseconds limit) {
    // A waiting change goes out alone and the firmware does not advance in this call, because a
    // device must return after its first change. If its time lies past the limit, it stays queued.
    if (pending_) {
        if (pending_at_ <= limit) {
            pending_ = false;
            publish(bus, pending_at_, pending_lines_);
        }
        return;
    }
    // The guard keeps a limit before the peer's time 0 from wrapping to a huge unsigned value.
    if (limit > origin_)
        library_->advance_to(peer_, static_cast<std::uint64_t>(limit - origin_));
    const unsigned lines = library_->drive_lines(peer_) & peer_all;
    if (lines == published_)
        return;
    // The instruction that changed the line may end past the limit: the
    // change then waits for the bus to get there.
    const Nanoseconds at = peer_time();
    // With a limit of 1000 and an instruction ending at 1125, the new lines wait as pending, and
    // next_change() then answers 1125.
    if (at <= limit) {
        publish(bus, at, lines);
        return;
    }
    pending_ = true;
    pending_at_ = at;
    pending_lines_ = lines;
}

void FirmwarePeer::lines_changed(Bus &bus, DeviceId by, unsigned, unsigned) {
    // Its own outputs are not part of what the others pull, so the peer's input is unchanged.
    if (by == id_)
        return;
    library_->set_host_lines(peer_, released_of(bus.outputs_of_others(id_)));
    // A RESET wired to the AVR lets go of its lines at once, not at an
    // instruction: that change goes on the bus as soon as it runs again.
    const unsigned lines = library_->drive_lines(peer_) & peer_all;
    // A change already queued is left as it is. Once that one is published, the next run_until()
    // compares the peer's lines with published_ again and picks up any further difference.
    if (!pending_ && lines != published_) {
        pending_ = true;
        pending_at_ = bus.now();
        pending_lines_ = lines;
    }
}

std::string FirmwarePeer::failure() const {
    // A null pointer from the library means no error and becomes the empty string.
    const char *error = library_->error(peer_);
    return error ? error : "";
}

std::string FirmwarePeer::describe() const {
    return "sd2iec firmware " + base_name(settings_.firmware) + " as device " + std::to_string(settings_.device) +
           " on card " + base_name(settings_.card) + (settings_.write_protected ? " (write protected)" : "");
}

void FirmwarePeer::set_card(bool inserted, bool write_protected) {
    library_->set_card(peer_, inserted ? 1 : 0, write_protected ? 1 : 0);
}

} // namespace vestrik::iec::sim::avr
