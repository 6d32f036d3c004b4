// lines=gpio: the bus wires on Linux GPIO lines through libgpiod. The engine's
// waits are bounded busy loops over the port; every read is timestamped, so
// a stretch in which the host was not looking (preempted, throttled) is
// reported as the wait's largest_gap and the engine refuses the byte.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lines/gpio/port.h"
#include "lines/gpio/realtime.h"
#include "lines/gpio/settings.h"
#include "lines/lines.h"

namespace vestrik::iec::gpio {

// How the waits and holds pass the time (the engine's timing table has the
// protocol's; these are the backend's own).
struct Polling {
    // A relaxed wait spins this long before it starts sleeping: most
    // hold-offs (between bytes, a listener getting ready) end within it.
    Nanoseconds relaxed_spin = milliseconds(1);
    // Then it reads every this often, sleeping in between.
    Nanoseconds relaxed_period = microseconds(100);
    // With every output released, how long CLK and DATA may read asserted
    // at open (a 1541 holds DATA for about a second after power-on).
    Nanoseconds idle_check = milliseconds(2000);
};

class GpioLines final : public Lines {
public:
    // Requests the lines, applies realtime=, and checks that the idle bus
    // reads idle with every host output released. nullptr with the reason.
    // trace (may be null) sees the wires as the host's reads find them.
    static std::unique_ptr<GpioLines> open(const Settings &settings, std::string *reason, WireObserver *trace = nullptr,
                                           Polling polling = {});
    ~GpioLines() override;

    void drive(unsigned assert_mask, unsigned release_mask) override;
    unsigned driven() const override { return port_->written(); }
    Sample read() override;
    Nanoseconds now() override;
    // Spin: reads back to back. largest_gap covers every stretch the host
    // was not looking since its previous access of the lines (a read, a
    // write, the end of a hold), and a spin hold that overran its end.
    // Relaxed: spins relaxed_spin, then sleep-polls; its gaps are intended
    // and not reported.
    WaitResult wait(unsigned mask, unsigned want, Nanoseconds deadline, Pace pace) override;
    void hold(Nanoseconds until, Pace pace) override;
    bool failed() const override { return failed_; }
    // Only with realtime=yes granted in full and the thread on a CPU set
    // aside with isolcpus=: an ordinary process is preempted for longer
    // than a JiffyDOS byte all the time.
    bool keeps_timed_windows() const override;

    // What realtime= could not do, one sentence each.
    const std::vector<std::string> &warnings() const { return realtime_->warnings(); }
    std::string describe() const override;
    unsigned wires() const override { return wired_; }

private:
    GpioLines(std::unique_ptr<Port> port, const Settings &settings, WireObserver *trace, Polling polling);
    Sample sample();
    bool check_idle(std::string *reason);
    // On an exit that skips the close, after the port let go: the trace
    // learns how the wires then read.
    static void observe_at_exit(void *lines) noexcept;

    std::unique_ptr<Port> port_;
    std::unique_ptr<Realtime> realtime_;
    const vestrik_gpio_host &host_;
    Polling polling_;
    WireObserver *trace_;
    unsigned traced_ = ~0u;
    std::string description_;
    unsigned wired_ = 0;
    Nanoseconds last_access_ = 0;
    Nanoseconds overrun_ = 0; // by spin holds since the last spin wait
    bool failed_ = false;
    bool isolated_ = false;   // the thread is pinned to an isolated CPU
};

// lines=gpio for the [iec] section's backend table: parses the keys, opens
// the lines, and tells realtime= warnings on the standard error stream.
// A disk image named by the adapter text is refused: the disk is the one in
// the real drive.
std::unique_ptr<Lines> open_lines(const std::function<std::optional<std::string>(const char *key)> &keys,
                                  WireObserver *trace, std::string *reason, const char *image = nullptr);

} // namespace vestrik::iec::gpio
