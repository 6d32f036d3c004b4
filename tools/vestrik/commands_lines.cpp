// The line test: the wires of the serial bus checked one by one through
// the driver's line access, before a drive is trusted to them. Without a
// drive, each wire is asserted and released in turn and every wire read
// back; with a drive, the idle levels, whether the drive answers ATN and
// how fast, and whether it answers its address.
#include "arguments.h"
#include "drive_session.h"
#include "failure.h"
#include "interrupt.h"
#include "tool.h"

#include <CLI/CLI.hpp>

#include <vestrik.h>

#include <array>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

namespace vestrik::tool {
namespace {

// The bits of the driver's line masks (cbm_iec_poll and the others).
struct Wire {
    const char *name;
    unsigned mask;
    const char *pin; // on the drive's 6-pin DIN socket
    const char *key; // the [iec] key of its line
};
constexpr std::array wires{
    Wire{"ATN", 0x04, "3", "atn"},     Wire{"CLK", 0x02, "4", "clk"},  Wire{"DATA", 0x01, "5", "data"},
    Wire{"RESET", 0x08, "6", "reset"}, Wire{"SRQ", 0x10, "1", "srq"},
};
constexpr unsigned every_wire = 0x1f;
constexpr unsigned atn = 0x04;
constexpr unsigned clk = 0x02;
constexpr unsigned data = 0x01;
constexpr unsigned srq = 0x10;

// A drive answers ATN within a millisecond, as the bus demands.
constexpr long answer_limit_us = 1000;
// Wires on a real interface settle within microseconds; the reads wait a
// little longer.
constexpr auto settle = std::chrono::microseconds(200);

struct LineArguments {
    unsigned device = 0; // 0: no drive connected
};

class Lines {
  public:
    explicit Lines(cbm_handle handle)
        : handle_(handle),
          clock_(reinterpret_cast<long long (*)(cbm_handle)>(cbm_get_plugin_function_address("vestrik_iec_clock_ns"))) {
        // A driver that says which wires it reaches (the iec plugin) has
        // the others left out; any other is taken to reach the four that
        // the line masks name for every driver, SRQ not.
        const auto reached =
            reinterpret_cast<unsigned (*)(cbm_handle)>(cbm_get_plugin_function_address("vestrik_iec_wires"));
        told_ = reached != nullptr;
        wired_ = reached ? reached(handle) & every_wire : every_wire & ~srq;
    }

    unsigned wired() const { return wired_; }
    // Whether the driver said which wires it reaches.
    bool told() const { return told_; }

    unsigned read() const { return static_cast<unsigned>(cbm_iec_poll(handle_)) & every_wire; }
    // Only the lines in mask asserted, every other released; read back
    // once they had time to settle.
    unsigned drive(unsigned mask) const {
        cbm_iec_setrelease(handle_, static_cast<int>(mask), static_cast<int>(every_wire & ~mask));
        std::this_thread::sleep_for(settle);
        return read();
    }
    // Waits (as long as the driver waits for a line) until line reads
    // asserted (or released); what the lines read then.
    unsigned wait(unsigned line, bool asserted) const {
        return static_cast<unsigned>(cbm_iec_wait(handle_, static_cast<int>(line), asserted ? 1 : 0)) & every_wire;
    }
    // Asserts line, waits for a device to assert reply, and lets go again:
    // how many microseconds the answer took, nullopt for none.
    std::optional<long long> answer(unsigned line, unsigned reply) const {
        const long long start = now_us();
        cbm_iec_setrelease(handle_, static_cast<int>(line), 0);
        const unsigned seen = wait(reply, true);
        const long long took = now_us() - start;
        cbm_iec_setrelease(handle_, 0, static_cast<int>(line));
        wait(reply, false);
        if ((seen & reply) == 0)
            return std::nullopt;
        return took;
    }

    // Microseconds by the lines' own clock where the driver has one
    // (virtual time on a simulated bus), else the host's.
    long long now_us() const {
        if (clock_)
            return clock_(handle_) / 1000;
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

  private:
    cbm_handle handle_;
    long long (*clock_)(cbm_handle);
    unsigned wired_ = every_wire;
    bool told_ = false;
};

std::string names_of(unsigned mask) {
    std::string text;
    for (const Wire &wire : wires)
        if (mask & wire.mask)
            text += (text.empty() ? "" : ", ") + std::string(wire.name);
    return text;
}

// One wire's verdict from what it read released, asserted by the host,
// and released again.
struct Verdict {
    std::string result; // "ok", "stuck low", ...
    std::string advice; // "" when ok
};

Verdict judge(const Wire &wire, unsigned idle, unsigned asserted, unsigned released_again) {
    const bool low_idle = (idle & wire.mask) != 0;
    const bool low_asserted = (asserted & wire.mask) != 0;
    const std::string key = wire.key;
    if (low_idle && low_asserted)
        return {"stuck low", format("something holds %s asserted: a drive switched off can (unplug it), so can a "
                                    "short to ground, or the input reads it the wrong way round (%s_invert_in)",
                                    wire.name, key.c_str())};
    if (!low_idle && !low_asserted)
        return {"stuck high", format("asserting %s does not reach the wire or is not read back: check the driver "
                                     "stage, the wire to DIN pin %s and %s=/%s_in= against the interface",
                                     wire.name, wire.pin, key.c_str(), key.c_str())};
    if (low_idle && !low_asserted)
        return {"inverted", format("%s reads asserted while released and released while asserted: %s_invert_in "
                                   "(or %s_invert_out) does not match the interface",
                                   wire.name, key.c_str(), key.c_str())};
    // It follows the host: the others must not.
    const unsigned along = (asserted & ~idle) & every_wire & ~wire.mask;
    if (along != 0)
        return {"shorted to " + names_of(along),
                format("asserting %s asserts %s too: the two wires touch (the plug, the cable or the board)",
                       wire.name, names_of(along).c_str())};
    if ((released_again & wire.mask) != 0)
        return {"stays low after release", format("%s stays asserted once released: check its pull-up", wire.name)};
    return {"ok", ""};
}

// Without a drive: each wire in turn.
bool test_wires(const Lines &lines) {
    const unsigned idle = lines.drive(0);
    bool good = true;
    std::cout << format("idle (every line released): %s\n",
                        idle == 0 ? "every wire released" : ("asserted: " + names_of(idle)).c_str());
    for (const Wire &wire : wires) {
        if ((lines.wired() & wire.mask) == 0) {
            std::cout << format("  %-6s %s\n", wire.name, lines.told() ? "not wired" : "not tested");
            continue;
        }
        check_interrupt("testing the lines");
        const unsigned asserted = lines.drive(wire.mask);
        const unsigned released = lines.drive(0);
        const Verdict verdict = judge(wire, idle, asserted, released);
        good = good && verdict.advice.empty();
        std::cout << format("  %-6s %s\n", wire.name, verdict.result.c_str());
        if (!verdict.advice.empty())
            std::cout << format("         %s\n", verdict.advice.c_str());
    }
    return good;
}

// With a drive: it answers ATN by asserting DATA.
bool test_drive(const Lines &lines, Bus &bus, unsigned device) {
    const unsigned idle = lines.drive(0);
    std::cout << format("idle: %s\n",
                        idle == 0 ? "every wire released" : ("asserted: " + names_of(idle)).c_str());
    bool good = idle == 0;
    if (idle != 0)
        std::cout << format("  a wire held at idle: a drive switched off can hold one; `vestrik lines` without "
                            "DEV, with no drive connected, tests each wire\n");
    const auto answer = lines.answer(atn, data);
    if (answer) {
        std::cout << format("ATN: answered (DATA asserted) after %lld us%s\n", *answer,
                            *answer > answer_limit_us
                                ? format(", later than the bus allows (%ld us)", answer_limit_us).c_str()
                                : "");
        good = good && *answer <= answer_limit_us;
    } else if (lines.answer(atn, clk)) {
        std::cout << "ATN: answered on CLK instead of DATA: CLK and DATA swapped? (DIN pins 4 and 5)\n";
        good = false;
    } else if ((lines.wired() & srq) != 0 && lines.answer(srq, data)) {
        // A mirrored plug puts ATN where SRQ belongs.
        std::cout << "ATN: no answer, but one to SRQ: ATN and SRQ swapped? (DIN pins 1 and 3)\n";
        good = false;
    } else {
        std::cout << "ATN: no answer: no drive is switched on and connected, or ATN does not reach it\n";
        good = false;
    }
    (void)bus.take_bus_error();
    const int listened = cbm_listen(bus.handle(), static_cast<unsigned char>(device), 15);
    const DriveStatus why = bus.take_bus_error();
    cbm_unlisten(bus.handle());
    if (listened == 0)
        std::cout << format("device %u: answers its address\n", device);
    else
        std::cout << format("device %u: does not answer its address (%s)\n", device,
                            why.bus_reason.empty() ? vestrik_bus_error_text(why.bus_error) : why.bus_reason.c_str());
    return good && listened == 0;
}

void line_test(const Tool &tool, const LineArguments &arguments) {
    // Named before the driver holds the lines: asked later, a driver that
    // opens them to describe them finds them busy.
    const char *named = cbm_get_driver_name_ex(tool.options.adapter.empty() ? nullptr : tool.options.adapter.c_str());
    const std::string driver = named != nullptr ? named : "the driver";
    DriveSession session(tool.options, DriveSession::Purpose::line_test);
    std::cout << format("line test on %s\n", driver.c_str());
    const Lines lines(session.bus().handle());
    if (!lines.told())
        std::cout << "note: this driver does not say which wires it reaches (a virtual drive has none); the test "
                     "shows what its line access gives\n";
    const bool good = arguments.device == 0 ? test_wires(lines) : test_drive(lines, session.bus(), arguments.device);
    // Every wire let go, whatever the test found.
    lines.drive(0);
    if (!good)
        fail(exit_drive_error, arguments.device == 0
                                   ? "the line test found wires that do not work as they should (above)"
                                   : format("the drive on device %u did not answer as it should (above)",
                                            arguments.device));
}

} // namespace

void add_line_commands(CLI::App &app, Tool &tool) {
    auto arguments = std::make_shared<LineArguments>();
    auto *lines = app.add_subcommand(
        "lines", "Test the bus wires: without DEV, with no drive connected, each wire asserted and released in turn "
                 "and every wire read back; with DEV, the idle levels and whether the drive answers ATN and how fast");
    add_device(*lines, arguments->device)->required(false)->description(
        "Device number of a drive connected and switched on (without it: no drive may be connected)");
    runs(lines, tool, [&tool, arguments] { line_test(tool, *arguments); });
}

} // namespace vestrik::tool
