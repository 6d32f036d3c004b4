// The host's bus calls as the plugin receives them, over the engine, with
// what the host knows of each channel it opened by name: the name, the
// bytes written to it, the bytes read from it. A JiffyDOS byte has no
// checksum: when the host was late inside one (BusError::host_overrun on a
// JiffyDOS transfer) the byte cannot be vouched for, so the operation is
// done again from its start, without the caller seeing it:
//  - a read: UNTALK, CLOSE, OPEN with the same name, TALK, the bytes
//    already handed out read again and compared, then on;
//  - a write to a file: UNLISTEN, CLOSE, scratch the file, OPEN it again,
//    every byte written again, then on; and at its CLOSE the file is read
//    back and compared with what was written.
// The last try runs with the standard protocol, so that a host that keeps
// missing JiffyDOS's windows still gets there. Operations that cannot be
// done again safely (the command channel, buffer channels "#", appending)
// end with the error, as any other bus error.
//
// A program read on channel 0 (as the computer's LOAD reads it) switches
// to JiffyDOS's LOAD variant once its first two bytes (the load address)
// are read over JiffyDOS: UNTALK, then TALK + $61, and the rest comes in
// blocks. An UNTALK in the middle of that leaves the drive's place unknown:
// the next TALK of the channel reads it again from its start (compared)
// before it goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/engine.h"

namespace vestrik::iec {

class Session {
public:
    explicit Session(Engine &engine) : engine_(engine) {}

    int listen(int device, int secondary);
    int talk(int device, int secondary);
    int open(int device, int secondary);
    int close(int device, int secondary);
    int unlisten();
    int untalk();
    int write(const uint8_t *bytes, std::size_t length);
    int read(uint8_t *buffer, std::size_t length);
    int reset();

    Engine &engine() { return engine_; }
    BusError last_error() const { return error_ != BusError::none ? error_ : engine_.last_error(); }
    // Operations done again after a JiffyDOS miss.
    std::uint64_t redone() const { return redone_; }

    // How often an operation is tried over JiffyDOS before the last try,
    // which runs with the standard protocol.
    static constexpr int jiffy_tries = 2;

private:
    struct Channel {
        std::string name;           // as sent after OPEN
        std::vector<uint8_t> sent;  // data bytes written since the OPEN
        std::vector<uint8_t> taken; // data bytes read since the OPEN
        bool rewritten = false;     // written again: read back at CLOSE
        bool loading = false;       // the present TALK is the LOAD variant
        bool cut = false;           // a LOAD cut short: read again from the start
    };
    enum class Phase { none, naming, sending, receiving };
    using Key = std::pair<int, int>;

    Channel *channel() {
        auto found = channels_.find({device_, secondary_});
        return found == channels_.end() ? nullptr : &found->second;
    }
    bool missed() const { return engine_.last_error() == BusError::host_overrun && jiffy_transfer_; }
    bool read_again(Channel &channel, int tries);
    // A read of the channel, through the LOAD variant where it applies.
    int read_some(Channel *channel, uint8_t *buffer, std::size_t length);
    bool write_again(Channel &channel, int tries);
    bool verify(const Channel &channel, int device, int secondary);
    bool reopen(const Channel &channel, bool for_reading);
    int give_up(BusError error);

    Engine &engine_;
    std::map<Key, Channel> channels_;
    int device_ = -1;
    int secondary_ = -1;
    Phase phase_ = Phase::none;
    bool jiffy_transfer_ = false; // the present TALK or LISTEN runs over JiffyDOS
    BusError error_ = BusError::none;
    std::uint64_t redone_ = 0;
};

} // namespace vestrik::iec
