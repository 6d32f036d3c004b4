// The DOS: commands sent on the command channel (15) and the status it
// reports there.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/channels.h"
#include "dos/disk.h"
#include "dos/memory_map.h"
#include "dos/status.h"

namespace vestrik::dos {

class CommandChannel {
public:
    // The longest command the drive's command buffer holds; a longer one is
    // refused whole, which is how a broken-off memory write gets dropped.
    static constexpr std::size_t command_limit = 41;

    // restart brings the whole drive to its power-on state, as the reset
    // commands ask; it calls reset() on the way.
    CommandChannel(Disk &disk, Channels &channels, MemoryMap &memory, std::function<void()> restart)
        : disk_(disk), channels_(channels), memory_(memory), restart_(std::move(restart)) {}

    // The DOS part of the power-on state: channels dropped, the 73 message
    // waiting.
    void reset(const Model &model);

    // Runs one command as received on channel 15 (a trailing carriage return
    // of a text command is not part of it).
    void execute(std::span<const uint8_t> command);
    void report(const Status &status);
    // A status with a text of the front end's own instead of the table's
    // (until the status is read or the next command).
    void report(const Status &status, std::string text);
    const Status &status() const { return status_; }

    // Drive code the last command asked to run, for a front end with a
    // processor to take (once): M-E at its address; B-E at the buffer the
    // block was read into; U3-U8 (UC-UH) at $0500, $0503, ... $050F; & at
    // the first record of the file it loaded. Without such a front end the
    // commands are accepted and nothing runs. nullopt when none is waiting.
    std::optional<uint16_t> take_execution() { return std::exchange(execution_, std::nullopt); }

    // What TALK on channel 15 sends: a memory-read answer while one is
    // pending, else the status text and a carriage return, after which the
    // status goes back to 00.
    std::size_t read_reply(uint8_t *out, std::size_t length, bool *end);

private:
    using Handler = Status (CommandChannel::*)(std::string_view command, std::span<const uint8_t> bytes);
    struct Command {
        std::string_view prefix;
        Handler handler;
    };
    static const Command commands[];

    Status memory_read(std::string_view, std::span<const uint8_t> bytes);
    Status memory_write(std::string_view, std::span<const uint8_t> bytes);
    Status memory_execute(std::string_view, std::span<const uint8_t> bytes);
    Status block(std::string_view command, std::span<const uint8_t>);
    Status user(std::string_view command, std::span<const uint8_t>);
    Status initialize(std::string_view, std::span<const uint8_t>);
    Status validate(std::string_view, std::span<const uint8_t>);
    Status format(std::string_view command, std::span<const uint8_t>);
    Status scratch(std::string_view command, std::span<const uint8_t>);
    Status rename(std::string_view command, std::span<const uint8_t>);
    Status copy(std::string_view command, std::span<const uint8_t>);
    Status partition(std::string_view command, std::span<const uint8_t>);
    Status utility_loader(std::string_view command, std::span<const uint8_t>);
    Status create_partition(std::string_view name, std::string_view area);
    Status assignment(std::string_view command, std::string_view *new_name, std::string_view *sources) const;

    Status block_target(const std::vector<int> &args, int *buffer, Location *where) const;
    Status block_read(const std::vector<int> &args, bool whole);
    Status block_write(const std::vector<int> &args, bool whole);
    Status block_allocate(const std::vector<int> &args, bool allocate);
    Status block_pointer(const std::vector<int> &args);

    Disk &disk_;
    Channels &channels_;
    MemoryMap &memory_;
    std::function<void()> restart_;
    const Model *model_ = nullptr;
    Status status_;
    std::vector<uint8_t> reply_;
    std::size_t reply_position_ = 0;
    std::string text_; // the front end's text for status_, if any
    std::optional<uint16_t> execution_;
};

} // namespace vestrik::dos
