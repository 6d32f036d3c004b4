#include "support/environment.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vestrik::support {
namespace {

bool pretended = false;

// Whether the one object at path (file or directory) can be changed by
// someone other than root and the real user.
const char *open_to_others(const char *path, bool directory, bool file_owner_checked) noexcept {
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return "cannot be checked";
    }
    const bool sticky = directory && (info.st_mode & S_ISVTX) != 0;
    if (info.st_uid != 0 && info.st_uid != ::getuid()) {
        return directory ? "lies in a directory owned by another user" : "is owned by another user";
    }
    // In a sticky directory only a file's owner may replace it, and the
    // file's owner is checked.
    if (sticky && file_owner_checked) {
        return nullptr;
    }
    if ((info.st_mode & S_IWOTH) != 0) {
        return directory ? "lies in a directory anyone may write" : "may be written by anyone";
    }
    if ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0) {
        return directory ? "lies in a directory its group may write" : "may be written by its group";
    }
    return nullptr;
}

} // namespace

const char *environment(const char *name) noexcept { return ::secure_getenv(name); }

bool raised_privileges() noexcept { return pretended || ::getauxval(AT_SECURE) != 0; }

void pretend_raised_privileges(bool pretend) noexcept { pretended = pretend; }

int untrusted(const char *path, const char **why) noexcept {
    const char *unused = nullptr;
    const char *&reason = why != nullptr ? *why : unused;
    char real[PATH_MAX];
    if (path == nullptr || ::realpath(path, real) == nullptr) {
        reason = "cannot be checked";
        return path == nullptr ? EINVAL : errno;
    }
    if ((reason = open_to_others(real, false, false)) != nullptr) {
        return EPERM;
    }
    // Every directory up to the root: whoever may write one may put
    // another file in the place of the next.
    for (char *slash = std::strrchr(real, '/'); slash != nullptr; slash = std::strrchr(real, '/')) {
        *slash = '\0';
        if ((reason = open_to_others(real[0] != '\0' ? real : "/", true, true)) != nullptr) {
            return EPERM;
        }
        if (real[0] == '\0') {
            break;
        }
    }
    return 0;
}

} // namespace vestrik::support
