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

// From here on warnings count as said during the work (the driver is open):
// warnings_since_work() gives only those, not what was said at the open.
void mark_work_started();
std::vector<std::string> warnings_since_work();

} // namespace vestrik::tool
