/*
 * Runs a program in the drive's memory and trades requests for replies with it over the bus lines.
 * A start uploads the code and executes it, an exchange sends one request and checks what comes
 * back, and a stop ends the program and returns the drive to its DOS. running_ ties these
 * together: it is set once the program has answered, and an exchange that finds it clear restarts
 * the program first. A link fault leads to a restart, while a reply that merely fails its check is
 * asked for again.
 */
#include "drivecode/session.h"

#include <vector>

#include "disk/channel.h"
#include "disk/text.h"
#include "drive/memory_transfer.h"

namespace vestrik::drivecode {
namespace {

int bus_error_of(LinkFault fault) {
    switch (fault) {
    case LinkFault::no_reply: return VESTRIK_BUS_TIMEOUT;
    case LinkFault::cut_off: return VESTRIK_BUS_TALKER_STOPPED;
    case LinkFault::crowded: return VESTRIK_BUS_LINE_STUCK;
    case LinkFault::lines_failed: return VESTRIK_BUS_ADAPTER;
    case LinkFault::unsteady:
    case LinkFault::none: break;
    }
    return VESTRIK_BUS_UNKNOWN;
}

} // namespace

int link_failure(LinkFault fault, std::string_view doing, vestrik_disk_status &status) {
    std::string text = describe(fault);
    text.append(" (").append(doing).append(")");
    disk::set_no_answer(&status, text);
    status.bus_error = bus_error_of(fault);
    disk::set_field(status.bus_error_text, describe(fault));
    return VESTRIK_DISK_NO_ANSWER;
}

// The last byte must equal the XOR of all those before it; the rotating kind turns the sum left
// one bit before each byte, so the order of the bytes counts too. For $81 $01 the plain sum is
// $80; rotating, $81 turns into $03 and XOR $01 gives $02. A reply under two bytes fails, having
// nothing to check.
bool reply_check_holds(std::span<const std::uint8_t> reply, ReplyCheck kind) {
    if (reply.size() < 2)
        return false;
    std::uint8_t check = 0;
    for (std::size_t i = 0; i + 1 < reply.size(); ++i) {
        if (kind == ReplyCheck::rotating)
            check = static_cast<std::uint8_t>(check << 1 | check >> 7);
        check ^= reply[i];
    }
    return check == reply.back();
}

Session::Session(cbm_handle handle, unsigned char device, const Program &program, std::unique_ptr<Lines> lines)
    : handle_(handle), device_(device), program_(program), lines_(std::move(lines)),
      link_(std::make_unique<Link>(*lines_)) {}

Session::~Session() {
    if (running_) {
        // Left without a stop (an exception, a caller that did not close):
        // the program gives up on its own once the host stays away.
        link_.reset();
    }
}

// Sends the code from address `from` to its end: a program loaded at $0300 and asked for from
// $0500 skips its first $200 bytes. An address below the load address sends everything, and one
// past the end sends nothing and succeeds.
int Session::upload(std::uint16_t from, vestrik_disk_status &status) {
    const std::size_t skip = from > program_.load_address ? from - program_.load_address : 0;
    if (skip >= program_.code.size())
        return VESTRIK_DISK_OK;
    const auto part = program_.code.subspan(skip);
    if (drive::upload(handle_, device_, static_cast<unsigned>(program_.load_address + skip), part.data(),
                      part.size()) != static_cast<int>(part.size()))
        return disk::no_answer(handle_, status,
                               disk::format("the drive did not take the program %s into its memory (M-W)",
                                            program_.name));
    return VESTRIK_DISK_OK;
}

int Session::execute(vestrik_disk_status &status) {
    // The address goes low byte first and may contain a zero byte, so the command is built from a
    // list and passed with its size, not as a C string.
    const std::string command = {'M', '-', 'E', static_cast<char>(program_.load_address & 0xFF),
                                 static_cast<char>(program_.load_address >> 8)};
    if (cbm_exec_command(handle_, device_, command.data(), command.size()) != 0)
        return disk::no_answer(handle_, status, "the drive did not take M-E");
    return VESTRIK_DISK_OK;
}

int Session::start(vestrik_disk_status &status) {
    // A host that looks away may break a byte of the upload or of M-E (the
    // standard protocol has no deadline to spare): the upload is sent
    // again, and after an M-E that seemed to fail the program may still
    // have started.
    constexpr int attempts = 3;
    // No condition ends this loop: each pass returns or continues, and only a failed upload or a
    // refused M-E is tried again.
    for (int attempt = 1;; ++attempt) {
        if (const int uploaded = upload(program_.load_address, status); uploaded != VESTRIK_DISK_OK) {
            if (attempt < attempts)
                continue;
            return uploaded;
        }
        // The result is held back until the wait below, because an answer from the program
        // outweighs a failed M-E.
        const int executed = execute(status);
        const LinkFault fault = link_->await_ready(hello_timeout);
        if (fault == LinkFault::none) {
            running_ = true;
            return VESTRIK_DISK_OK;
        }
        link_ = std::make_unique<Link>(*lines_);
        if (executed != VESTRIK_DISK_OK) {
            if (attempt < attempts)
                continue;
            return executed;
        }
        // M-E was accepted here, so silence means that the drive does not run the code, which
        // another try would not change; other faults are reported as link failures.
        if (fault != LinkFault::no_reply)
            return link_failure(fault, "starting the drive program", status);
        disk::set_no_answer(&status, disk::format("drive %u did not start the program: no answer within %lld s of "
                                                  "M-E (a drive that runs no 6502 code: virtual, SD card, other DOS)",
                                                  device_, static_cast<long long>(hello_timeout / 1000000000)));
        status.bus_error = VESTRIK_BUS_NO_ACKNOWLEDGE;
        disk::set_field(status.bus_error_text, "the drive program did not answer");
        return VESTRIK_DISK_NO_ANSWER;
    }
}

int Session::exchange(std::span<const std::uint8_t> request, std::uint16_t whole_address,
                      std::vector<std::uint8_t> &reply, std::string_view doing, vestrik_disk_status &status) {
    // Link faults and failed checks draw on the same count of attempts.
    for (int attempt = 1;; ++attempt) {
        if (!running_)
            if (const int started = recover(status); started != VESTRIK_DISK_OK)
                return started;
        // A reply fills the drive's memory up to $0800, so one from $0500 is $300 bytes. The full
        // size is set anew on each attempt, since a short reply may have shrunk the buffer on the
        // last one.
        reply.assign(0x0800 - whole_address, 0);
        LinkFault fault = link_->send(request);
        if (fault == LinkFault::none)
            fault = link_->await_ready(reply_timeout);
        if (fault == LinkFault::none) {
            // The status byte first: it tells how long the reply is.
            fault = link_->receive_bytes(std::span(reply).first(1), 0);
            if (fault == LinkFault::none) {
                const std::uint16_t address =
                    (reply[0] & reply_status_bits) == reply_whole ? whole_address : short_reply_address;
                reply.resize(0x0800 - address);
                // The status byte is already in, so the rest starts one address further on.
                fault = link_->receive_bytes(std::span(reply).subspan(1), address + 1);
            }
            if (fault == LinkFault::none)
                fault = link_->end_reply();
        }
        // Returned at once without a retry: other devices on the bus would still be there after a
        // restart.
        if (fault == LinkFault::crowded)
            return link_failure(fault, disk::format("the fast transfer needs drive %u alone on the bus: switch the "
                                                    "other devices off or read without the drive program",
                                                    device_),
                                status);
        if (fault != LinkFault::none) {
            ++link_faults_;
            if (attempt >= exchange_attempts)
                return link_failure(fault, doing, status);
            if (const int recovered = recover(status); recovered != VESTRIK_DISK_OK)
                return recovered;
            continue;
        }
        const int answer = reply[0] & reply_status_bits;
        // The status is tested as well as the sum, since a reply of nothing but zeros would pass
        // the XOR.
        if (answer == 0 || answer > reply_last_status || !reply_check_holds(reply, program_.check)) {
            // The program still waits for a request: ask again.
            ++bad_sums_;
            if (attempt >= exchange_attempts)
                return link_failure(LinkFault::unsteady, std::string(doing) + ": the reply failed its check",
                                    status);
            continue;
        }
        return VESTRIK_DISK_OK;
    }
}

int Session::give_back(vestrik_disk_status &status) {
    running_ = false;
    // The status M-E left: a chip-level drive says there when a program
    // left its RAM.
    disk::read_status(handle_, device_, status);
    if (disk::is_driver_error(status))
        return VESTRIK_DISK_NO_ANSWER;
    const int after_program = disk::result_of(status);
    const vestrik_disk_status program_status = status;
    if (cbm_exec_command(handle_, device_, "I", 1) != 0)
        return disk::no_answer(handle_, status, "the drive did not take I after the program");
    disk::read_status(handle_, device_, status);
    if (after_program != VESTRIK_DISK_OK) {
        status = program_status;
        return after_program;
    }
    return disk::result_of(status);
}

// Ends the program with a request of all zeros, which has to be as long as the program's other
// requests. With no program running it does nothing and succeeds, so a second call is harmless.
int Session::stop(std::size_t request_size, vestrik_disk_status &status) {
    if (!running_)
        return VESTRIK_DISK_OK;
    const std::vector<std::uint8_t> quit(request_size, 0);
    LinkFault fault = link_->send(quit);
    if (fault == LinkFault::none)
        fault = link_->await_release(release_timeout);
    // A fault here is not final: if the lines are released within the longer wait, the stop
    // carries on as usual and the fault is dropped. Otherwise the first fault is the one reported.
    if (fault != LinkFault::none) {
        // Not answering its quit: it gives up by itself before long.
        if (link_->await_release(program_gives_up) != LinkFault::none) {
            running_ = false;
            return link_failure(fault, "ending the drive program", status);
        }
    }
    return give_back(status);
}

int Session::recover(vestrik_disk_status &status) {
    ++restarts_;
    // Cleared first, so that if any step below fails, the next exchange comes back here instead of
    // talking to a program that is not there.
    running_ = false;
    // Whatever state the program is in, without an edge from the host it
    // gives up within program_gives_up and the DOS lets go of the lines.
    lines_->drive(0, data_line | clock_line | atn_line);
    lines_->wait_until(0, 0, lines_->now() + program_gives_up);
    if (const LinkFault fault = link_->await_release(milliseconds(10)); fault != LinkFault::none) {
        disk::set_no_answer(&status, "the drive still holds CLK or DATA after its program must have given up");
        status.bus_error = VESTRIK_BUS_LINE_STUCK;
        disk::set_field(status.bus_error_text, "a line stays asserted");
        return VESTRIK_DISK_NO_ANSWER;
    }
    // Its code is most likely still in the drive's memory, but for what
    // the replies overwrote.
    link_ = std::make_unique<Link>(*lines_);
    // Only the part from the reply address on is sent again, which is shorter than a whole upload.
    if (const int uploaded = upload(program_.reply_address, status); uploaded != VESTRIK_DISK_OK)
        return uploaded;
    if (const int executed = execute(status); executed != VESTRIK_DISK_OK)
        return executed;
    if (link_->await_ready(hello_timeout) == LinkFault::none) {
        running_ = true;
        return VESTRIK_DISK_OK;
    }
    link_ = std::make_unique<Link>(*lines_);
    // The program stayed silent, so the code left in memory is no longer relied on: start sends
    // all of it again, with its own attempts.
    return start(status);
}

} // namespace vestrik::drivecode
