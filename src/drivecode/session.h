// A drive program at work on a drive: uploaded with M-W, started with M-E,
// talked to over the link, and brought back to the DOS at the end (its
// quit request, the lines let go, then "I", because the program used the
// DOS's buffers and the BAM the DOS keeps there must be read again).
//
// Results are those of vestrik_disk.h (VESTRIK_DISK_OK, NO_ANSWER with the
// status saying why, ...).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drivecode/link.h"
#include "drivecode/programs.h"
#include "vestrik_disk.h"

namespace vestrik::drivecode {

// How long a started program may take to say it is there (it may look for
// the track the head is on first).
inline constexpr Nanoseconds hello_timeout = milliseconds(2000);
// How long a program may take to let go of the lines after its quit
// request, and how long it waits for the host before it gives up on its
// own (drivecode/link.inc: at most 2.75 s for a request).
inline constexpr Nanoseconds release_timeout = milliseconds(1000);
inline constexpr Nanoseconds program_gives_up = milliseconds(3200);

// Fills status for a link fault: code -1, the fault in words with what the
// host was doing, and the bus error code that fits it.
int link_failure(LinkFault fault, std::string_view doing, vestrik_disk_status &status);

// Whether the check the drive programs put at the end of a reply holds for
// the bytes before it, status included. (No addition: it would change the
// V flag, which the programs' byte-ready loops wait on.)
bool reply_check_holds(std::span<const std::uint8_t> reply, ReplyCheck check);

// The replies of the library's programs: status 1 a whole one (from the
// program's reply address to $07FF), 2 and 3 short ones (the status and
// the check, at $07FE), in bits 0-2 (the rest is the program's).
inline constexpr std::uint8_t reply_whole = 0x01;
inline constexpr std::uint8_t reply_last_status = 0x03;
inline constexpr std::uint8_t reply_status_bits = 0x07;
inline constexpr std::uint16_t short_reply_address = 0x07FE;
// How long a reply may take to be ready: a seek, a turn and a half of the
// disk, the search for the head's track before it.
inline constexpr Nanoseconds reply_timeout = milliseconds(3000);
// Link faults and failed checks one request may meet before it fails.
inline constexpr int exchange_attempts = 4;

class Session {
  public:
    Session(cbm_handle handle, unsigned char device, const Program &program, std::unique_ptr<Lines> lines);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Uploads the program and starts it.
    int start(vestrik_disk_status &status);
    // Ends the program with its quit request (a request whose first byte
    // is 0) and gives the drive back to the DOS.
    int stop(std::size_t request_size, vestrik_disk_status &status);
    // After a link fault: lets the program give up (no edge from the host
    // for longer than it waits), then starts it again: its code where the
    // replies overwrote it uploaded anew, then M-E; all of it uploaded
    // again when that does not bring it back.
    int recover(vestrik_disk_status &status);

    // One request and its reply (of the shape above, a whole one starting
    // at whole_address), with the link's retries: after a fault the program
    // is started again (recover) and asked again, after a reply that fails
    // its check it is asked again, exchange_attempts times in all. reply
    // gets the bytes, as many as the reply has. doing names the request in
    // a failure.
    int exchange(std::span<const std::uint8_t> request, std::uint16_t whole_address,
                 std::vector<std::uint8_t> &reply, std::string_view doing, vestrik_disk_status &status);

    Link &link() { return *link_; }
    cbm_handle handle() const { return handle_; }
    unsigned char device() const { return device_; }
    bool running() const { return running_; }
    int restarts() const { return restarts_; }
    // Replies that failed their check, and link faults, so far.
    int bad_sums() const { return bad_sums_; }
    int link_faults() const { return link_faults_; }

  private:
    // The program's bytes from `from` (an address) on.
    int upload(std::uint16_t from, vestrik_disk_status &status);
    int execute(vestrik_disk_status &status);
    int give_back(vestrik_disk_status &status);

    cbm_handle handle_;
    unsigned char device_;
    const Program &program_;
    std::unique_ptr<Lines> lines_;
    std::unique_ptr<Link> link_;
    bool running_ = false;
    int restarts_ = 0;
    int bad_sums_ = 0;
    int link_faults_ = 0;
};

} // namespace vestrik::drivecode
