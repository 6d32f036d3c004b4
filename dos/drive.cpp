#include "dos/drive.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <string_view>

namespace vestrik::dos {

namespace {

constexpr int command_channel = 15;
constexpr std::size_t name_limit = 256;

bool is_binary_command(const std::vector<uint8_t> &bytes) {
    return bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == '-';
}

} // namespace

Drive::Drive(DriveSettings settings) : settings_(std::move(settings)) {
    disk_.choose_model(settings_.model);
    disk_.on_waiting(settings_.waiting);
    disk_.mount(settings_.image, settings_.read_only);
    power_on();
}

void Drive::power_on() {
    memory_.power_on(disk_.model(), settings_.device, settings_.cable);
    commands_.reset(disk_.model());
    address(Mode::idle, 0, false);
}

void Drive::reset() {
    // The image first: without a model setting it decides which drive
    // comes up.
    disk_.reload();
    power_on();
}

void Drive::address(Mode mode, int secondary, bool opening) {
    // A new addressing drops whatever a broken exchange left half sent.
    mode_ = mode;
    secondary_ = secondary & 0x0F;
    opening_ = opening;
    pending_.clear();
    overflow_ = false;
    eoi_ = false;
}

int Drive::listen(int device, int secondary) {
    if (device != memory_.listen_device())
        return 1;
    address(Mode::listening, secondary, false);
    return 0;
}

int Drive::open(int device, int secondary) {
    if (device != memory_.listen_device())
        return 1;
    address(Mode::listening, secondary, true);
    return 0;
}

int Drive::talk(int device, int secondary) {
    if (device != memory_.talk_device())
        return 1;
    address(Mode::talking, secondary, false);
    return 0;
}

int Drive::raw_write(const uint8_t *bytes, std::size_t length) {
    if (mode_ != Mode::listening)
        return 0;
    // The count goes back as an int.
    length = std::min<std::size_t>(length, INT_MAX);
    if (!opening_ && secondary_ != command_channel) {
        report_unopened();
        channels_.write(secondary_, bytes, length);
        return static_cast<int>(length);
    }
    const std::size_t limit = secondary_ == command_channel ? CommandChannel::command_limit : name_limit;
    for (std::size_t i = 0; i < length; ++i) {
        if (pending_.size() >= limit) {
            overflow_ = true;
            continue;
        }
        pending_.push_back(bytes[i]);
        // A text command ends at its carriage return; memory commands carry
        // binary data that may hold one, so they wait for UNLISTEN.
        if (bytes[i] == '\r' && secondary_ == command_channel && !is_binary_command(pending_))
            run_command();
    }
    return static_cast<int>(length);
}

namespace {

// Commands that touch only drive memory and buffers need no lock on the
// image: memory reads and writes, setting a buffer pointer, and raw block
// writes, which wait in memory for the next command that locks or their
// channel's close (Disk::commit).
bool touches_disk(const std::vector<uint8_t> &command) {
    static constexpr std::string_view memory_only[] = {"M-", "B-P", "B-W", "U2", "UB"};
    const std::string_view text(reinterpret_cast<const char *>(command.data()), command.size());
    for (const std::string_view prefix : memory_only)
        if (text.substr(0, prefix.size()) == prefix)
            return false;
    return true;
}

} // namespace

void Drive::run_command() {
    std::optional<Disk::Operation> operation;
    if (touches_disk(pending_))
        operation.emplace(disk_);
    if (overflow_)
        commands_.report({syntax_error_long, 0, 0});
    else
        commands_.execute(pending_);
    pending_.clear();
    overflow_ = false;
}

void Drive::finish_listening() {
    if (mode_ != Mode::listening)
        return;
    if (secondary_ == command_channel) {
        if (!pending_.empty() || overflow_)
            run_command();
    } else if (opening_) {
        const std::string name(pending_.begin(), pending_.end());
        const Disk::Operation operation(disk_);
        commands_.report(overflow_ ? Status{syntax_error_long, 0, 0} : channels_.open(secondary_, name));
    }
    pending_.clear();
    overflow_ = false;
    opening_ = false;
    mode_ = Mode::idle;
}

int Drive::unlisten() {
    finish_listening();
    return 0;
}

int Drive::untalk() {
    if (mode_ == Mode::talking)
        mode_ = Mode::idle;
    return 0;
}

int Drive::close(int device, int secondary) {
    if (device != memory_.listen_device())
        return 1;
    if (mode_ == Mode::listening)
        finish_listening();
    mode_ = Mode::idle;
    secondary &= 0x0F;
    const Disk::Operation operation(disk_);
    // Closing the command channel closes every file, as on the drive.
    const Status status = secondary == command_channel ? channels_.close_all() : channels_.close(secondary);
    if (status.failed())
        commands_.report(status);
    return 0;
}

int Drive::raw_read(uint8_t *buffer, std::size_t length) {
    if (mode_ != Mode::talking)
        return -1;
    length = std::min<std::size_t>(length, INT_MAX);
    if (secondary_ != command_channel)
        report_unopened();
    bool end = true;
    const std::size_t done = secondary_ == command_channel ? commands_.read_reply(buffer, length, &end)
                                                           : channels_.read(secondary_, buffer, length, &end);
    eoi_ = end;
    return static_cast<int>(done);
}

bool Drive::takes_data() {
    if (mode_ != Mode::listening)
        return false;
    if (opening_ || secondary_ == command_channel || channels_.takes_data(secondary_))
        return true;
    report_unopened();
    return false;
}

void Drive::report_unopened() {
    // Only when nothing else is waiting: the error that made an open fail
    // (62 and the like) is what the client needs to read.
    if (!channels_.is_open(secondary_) && commands_.status().code == ok)
        commands_.report({file_not_open, 0, 0});
}

std::string Drive::describe() const {
    std::string text = "virtual ";
    text += disk_.model().name;
    text += " as device " + std::to_string(settings_.device);
    if (!disk_.ready())
        return text + ", drive not ready: " + disk_.reason();
    std::string kind = disk_.image().geometry().name;
    for (char &c : kind)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    text += ", image " + disk_.path() + " (" + kind + ", " + std::to_string(disk_.image().tracks()) + " tracks";
    if (disk_.image().has_error_bytes())
        text += ", error info";
    if (disk_.write_protected())
        text += ", write protected";
    return text + ")";
}

} // namespace vestrik::dos
