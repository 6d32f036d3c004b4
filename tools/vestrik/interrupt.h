// Ctrl-C: the first SIGINT only raises a flag that transfer loops poll, so
// they can release the bus and close files before leaving; a second one
// ends the process at once.
#pragma once

namespace vestrik::tool {

void install_interrupt_handler();
bool interrupted();

// Counts as a poll of check_interrupt() and tells whether Ctrl-C was
// pressed, without throwing: for callbacks that the library calls.
bool poll_interrupt();

// Throws the interruption failure when Ctrl-C was pressed. what names the
// work in progress for the message.
void check_interrupt(const char *what);

} // namespace vestrik::tool
