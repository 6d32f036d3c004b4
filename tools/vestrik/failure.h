// How a command ends when it cannot do its work: an exception carrying the
// exit status and the complete message, caught once in main().
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace vestrik::tool {

enum ExitStatus : int {
    exit_success = 0,
    exit_drive_error = 1,  // the drive reported status 20 or above, or a transfer gave up
    exit_usage = 2,        // the command line was wrong
    exit_no_driver = 3,    // configuration, plugin or adapter problem
    exit_host_file = 4,    // a file on the host (or standard input/output) cannot be read or written
    exit_interrupted = 130 // Ctrl-C, as shells report a SIGINT death
};

class Failure : public std::runtime_error {
  public:
    // drive_code: the drive's status code when the drive's answer is the
    // failure, -1 otherwise. bus_error: the reason (a VESTRIK_BUS_ code,
    // nonzero) when the failure was on the bus, 0 otherwise.
    Failure(int status, const std::string &message, int drive_code = -1, int bus_error = 0)
        : std::runtime_error(message), status_(status), drive_code_(drive_code), bus_error_(bus_error) {}
    int status() const noexcept { return status_; }
    int drive_code() const noexcept { return drive_code_; }
    // A failure on the bus: worth trying again once the bus is idle again.
    bool on_bus() const noexcept { return bus_error_ != 0; }
    int bus_error() const noexcept { return bus_error_; }

  private:
    int status_;
    int drive_code_;
    int bus_error_;
};

[[noreturn]] inline void fail(int status, const std::string &message) { throw Failure(status, message); }

// printf-style formatting into a std::string.
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

// "1 byte", "2 bytes": count and the noun, plural unless count is 1.
std::string counted(std::size_t count, const char *noun);

} // namespace vestrik::tool
