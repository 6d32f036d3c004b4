// Letting go of the bus on the exits that skip the driver's close: a fatal
// signal (a second Ctrl-C, SIGTERM, SIGHUP, SIGPIPE, an abort) or exit()
// with the driver still open. The GPIO character device keeps a line at
// the value last written after the process is gone, so a wire left
// asserted would stay pulled (and a RESET line would hold every drive in
// reset) until the next program touched it.
#pragma once

namespace vestrik::iec::gpio {

class Port;

// While at least one port is registered, the handlers are in place: each
// releases every registered port's outputs, then hands the signal on to
// the handler that was there before (or its default action). A handler that
// an application installs later and that puts the default back is noticed
// and followed, so the tool's "second Ctrl-C ends at once" still releases.
void emergency_register(Port *port);
void emergency_unregister(Port *port);

// The signals covered, for the guide and the tests.
const int *emergency_signals(int *count);

} // namespace vestrik::iec::gpio
