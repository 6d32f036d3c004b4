#include "trace/sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vestrik::trace {
namespace {

int sink_fd = -1;
// True only for a descriptor opened here, so that closing the sink leaves standard error open.
bool sink_owned = false;

} // namespace

bool open_sink(const char *text) noexcept {
    close_sink();
    if (text == nullptr || *text == '\0' || std::strcmp(text, "0") == 0) {
        return false;
    }
    if (std::strcmp(text, "1") == 0) {
        sink_fd = STDERR_FILENO;
        return true;
    }
    // O_APPEND: every write lands at the end as it is then, so another
    // process's trace in the same file is never overwritten. O_NONBLOCK: a
    // FIFO nobody reads fails the open (ENXIO) instead of making it wait;
    // the writes then block as usual, for a reader that is there.
    const int fd = ::open(text, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "VESTRIK_TRACE: cannot open %s: %s\n", text,
                     errno == ENXIO ? "a FIFO without a reader" : std::strerror(errno));
        return false;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    sink_fd = fd;
    sink_owned = true;
    return true;
}

void close_sink() noexcept {
    if (sink_owned) {
        ::close(sink_fd);
    }
    sink_fd = -1;
    sink_owned = false;
}

bool sink_open() noexcept { return sink_fd >= 0; }

void write_line(std::string_view line) noexcept {
    const char *at = line.data();
    std::size_t left = line.size();
    while (sink_fd >= 0 && left > 0) {
        const ssize_t written = ::write(sink_fd, at, left);
        // A signal interrupted the write before any byte went out, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Gives up on the rest of this line without a report; the sink stays open for the next
        // one.
        if (written <= 0) {
            return;
        }
        // After a short write, the loop goes on with the remaining bytes.
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace vestrik::trace
