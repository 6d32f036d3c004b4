/*
 * Forwards each Lines call to the bus layer with the handle given at construction, keeping no line
 * state of its own.
 */
#include "drivecode/lines.h"

#include "bus/bus.h"

namespace vestrik::drivecode {
namespace {

class PluginLines final : public Lines {
  public:
    explicit PluginLines(cbm_handle handle) : handle_(handle) {}
    Nanoseconds now() override { return bus::iec_clock(handle_); }
    int read() override { return bus::iec_poll(handle_); }
    void drive(int assert_mask, int release_mask) override {
        bus::iec_setrelease(handle_, assert_mask, release_mask);
    }
    // The result goes back unchanged: where Link waits for a line state, it takes a negative one
    // as lines_failed.
    int wait_until(int mask, int state, Nanoseconds deadline) override {
        return bus::iec_wait_until(handle_, mask, state, deadline);
    }

  private:
    cbm_handle handle_;
};

} // namespace

std::unique_ptr<Lines> plugin_lines(cbm_handle handle) { return std::make_unique<PluginLines>(handle); }

} // namespace vestrik::drivecode
