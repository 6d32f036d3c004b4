// Runs a piece of a test as the unprivileged user nobody, so that checks of
// permissions bind it even when the suite runs as root.
#pragma once

#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vestrik::test {

inline constexpr uid_t nobody = 65534;

// work's result (0 to 255: an errno value, say) from a child process that
// switched to nobody first; 250 when it could not switch, 251 when it did
// not end by itself.
inline int as_nobody(const std::function<int()> &work) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(250);
        ::_exit(work() & 0xff);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 251;
}

} // namespace vestrik::test
