// What the driver has to say while it works, through the library's notice
// handler: each warning printed once on standard error, a wait printed when
// it begins and again only when what it waits for changes, and a wait
// given up at once when Ctrl-C, SIGTERM or SIGHUP has come.
#pragma once

#include <string>
#include <vector>

namespace vestrik::tool {

// Set before the first driver open; kept for the whole run.
void install_notice_handler();

// The warnings heard so far, in order, each once: a failure message can
// point at what the driver said of it.
std::vector<std::string> warnings_heard();

} // namespace vestrik::tool
