// What the library takes from its surroundings, read so that a program
// running with raised privileges (set-user-ID, set-group-ID, file
// capabilities: the kernel's AT_SECURE) cannot be steered by whoever
// started it: environment variables are then not read at all, and files
// the library would trust (the configuration, the plugin library) must not
// be open to writing by others.
#pragma once

#include <cstddef>

namespace vestrik::support {

// The variable's value, or nullptr when it is not set or the program runs
// with raised privileges (secure_getenv).
const char *environment(const char *name) noexcept;

// Whether the program runs with raised privileges.
bool raised_privileges() noexcept;

// Tests: makes raised_privileges() answer true (for the checks of files;
// environment() still reads the variables, so that a test can point the
// library at its files).
void pretend_raised_privileges(bool pretend) noexcept;

// Whether path may be trusted by a program with raised privileges: the file
// it resolves to is owned by root or the real user, and neither it nor any
// directory above it may be written by others (a group other than root's,
// or everyone; a sticky directory such as /tmp counts only for its owner's
// files, so a file there must be owned as above). 0 when it may; else an
// errno value (EPERM for a file others may change, or why it could not be
// checked), and why (a static text) when given.
int untrusted(const char *path, const char **why = nullptr) noexcept;

} // namespace vestrik::support
