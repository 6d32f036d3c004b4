// The host engine on a simulated bus with simulated 1541s, built directly
// (no configuration file): the keys of an [iec] section as a map.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/engine.h"
#include "plugin_settings.h"
#include "sim/backend.h"

namespace iec_test {

using namespace vestrik::iec;
using Bytes = std::vector<uint8_t>;

// Deterministic bytes with every bit pattern in them.
inline Bytes pattern(std::size_t size, unsigned seed) {
    // The standard fixes the output sequence of mt19937, so a seed gives the same bytes on every
    // platform; the cast keeps the low eight bits of each output.
    std::mt19937 generator(seed);
    Bytes out(size);
    std::generate(out.begin(), out.end(), [&] { return static_cast<uint8_t>(generator()); });
    return out;
}

using Keys = std::map<std::string, std::string>;

// Both conversions copy by range, so a zero byte in the middle survives either way.
inline Bytes bytes_of(const std::string &text) { return Bytes(text.begin(), text.end()); }
inline std::string text_of(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// A scratch directory for disk images, removed at the end.
class ScratchImage {
public:
    ScratchImage() {
        std::string templ = (std::filesystem::temp_directory_path() / "iec-test-XXXXXX").string();
        // mkdtemp writes the name it chose over the XXXXXX in templ, so the path must be taken
        // from templ after the call. On failure dir_ stays empty.
        dir_ = ::mkdtemp(templ.data()) ? std::filesystem::path(templ) : std::filesystem::path();
    }
    ~ScratchImage() {
        // The error_code overload reports a failed removal here instead of throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string path(const std::string &name = "disk.d64") const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

// An opened bus over the given keys; fails the test when it does not open.
class SimBus {
public:
    // The lookup reads keys_ through this, so keys_ must be filled before open_bus runs. An absent
    // key gives nullopt, which differs from a key set to an empty text.
    explicit SimBus(Keys keys) : keys_(std::move(keys)) {
        std::string reason;
        bus_ = open_bus([this](const char *key) -> std::optional<std::string> {
            auto found = keys_.find(key);
            if (found == keys_.end())
                return std::nullopt;
            return found->second;
        }, &reason);
        // A failure is recorded but the constructor still finishes, with bus_ null; the accessors
        // below dereference it unchecked, so they need a bus that opened.
        EXPECT_TRUE(bus_) << reason;
    }
    Engine &engine() { return *bus_->engine; }
    Session &session() { return *bus_->session; }
    // The reference cast throws std::bad_cast if the keys chose lines other than the simulated
    // ones.
    sim::SimBackend &backend() { return dynamic_cast<sim::SimBackend &>(*bus_->lines); }
    sim::Bus &wires() { return backend().bus(); }
    // The index is the position in the backend's list, not the device number; at() throws when it
    // is out of range.
    vestrik::dos::Drive &drive(std::size_t index = 0) { return backend().drives().at(index)->drive(); }
    void close() { bus_.reset(); }

    // TALK, read up to limit bytes (or EOI), UNTALK.
    Bytes talk_all(int device, int secondary, std::size_t limit = 1 << 20) {
        Bytes out;
        if (engine().talk(device, secondary) != 0)
            return out;
        std::vector<uint8_t> chunk(256);
        while (out.size() < limit) {
            // The request shrinks to what is left of the limit: with a limit of 300, the first
            // asks for 256 bytes and, if they all come, the next for 44.
            const int got = engine().read(chunk.data(), std::min(chunk.size(), limit - out.size()));
            if (got <= 0)
                break;
            out.insert(out.end(), chunk.begin(), chunk.begin() + got);
            if (engine().eoi())
                break;
        }
        // Reached after EOI, a full limit or a failed read alike, so the talker is released and
        // the bytes so far are kept.
        engine().untalk();
        return out;
    }
    std::string status(int device = 8) {
        Bytes reply = talk_all(device, 15);
        return text_of(reply);
    }
    // Gives 1 when LISTEN fails, otherwise the result of UNLISTEN.
    int command(const std::string &text, int device = 8) {
        if (engine().listen(device, 15) != 0)
            return 1;
        engine().write(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        return engine().unlisten();
    }
    // The name travels under OPEN and the data under a LISTEN of its own, with an UNLISTEN
    // between. Results 1 to 5 mark the step that failed; past those, the result is that of CLOSE.
    int write_file(const std::string &name, const Bytes &data, int device = 8, int secondary = 1) {
        if (engine().open(device, secondary) != 0)
            return 1;
        engine().write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
        if (engine().unlisten() != 0)
            return 2;
        if (engine().listen(device, secondary) != 0)
            return 3;
        if (engine().write(data.data(), data.size()) != static_cast<int>(data.size()))
            return 4;
        if (engine().unlisten() != 0)
            return 5;
        return engine().close(device, secondary);
    }
    // An empty result can mean an empty file, a failed OPEN or a failed TALK; status() can be
    // asked afterwards.
    Bytes read_file(const std::string &name, int device = 8, int secondary = 0) {
        if (engine().open(device, secondary) != 0)
            return {};
        engine().write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
        engine().unlisten();
        Bytes out = talk_all(device, secondary);
        engine().close(device, secondary);
        return out;
    }

    // A file read a few bytes per TALK, with an UNTALK between: the whole
    // file, or what came before a TALK or a read failed.
    Bytes read_in_pieces(const std::string &name, std::size_t piece, int secondary = 2, int device = 8) {
        Bytes got;
        if (engine().open(device, secondary) != 0)
            return got;
        engine().write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
        engine().unlisten();
        std::vector<uint8_t> chunk(piece);
        // A 10-byte file with a piece of 4 can come as 4, 4 and 2 bytes. The end test follows the
        // UNTALK, so it relies on eoi() keeping its value across it; the round count bounds a
        // drive that never signals the end.
        for (int round = 0; round < 100000 && !engine().eoi(); ++round) {
            if (engine().talk(device, secondary) != 0)
                break;
            const int n = engine().read(chunk.data(), chunk.size());
            engine().untalk();
            if (n <= 0)
                break;
            got.insert(got.end(), chunk.begin(), chunk.begin() + n);
        }
        engine().close(device, secondary);
        return got;
    }

    // One sector through a buffer channel: OPEN "#", U1, 256 bytes.
    Bytes read_block(int track, int sector, int device = 8, int channel = 2) {
        if (engine().open(device, channel) != 0)
            return {};
        engine().write(reinterpret_cast<const uint8_t *>("#"), 1);
        engine().unlisten();
        Bytes out;
        // The channel number in the command must be the one opened above: track 18, sector 0 on
        // channel 2 sends "U1 2 0 18 0". The buffer is read only if the command went through, and
        // before CLOSE gives the channel up.
        if (command("U1 " + std::to_string(channel) + " 0 " + std::to_string(track) + " " + std::to_string(sector),
                    device) == 0)
            out = talk_all(device, channel, 256);
        engine().close(device, channel);
        return out;
    }

private:
    // Declared before bus_, so it is destroyed after the bus opened from it.
    Keys keys_;
    std::unique_ptr<OpenedBus> bus_;
};

} // namespace iec_test
