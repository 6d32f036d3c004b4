// One drive as the bus reaches it: who is listening or talking on which
// channel, the command and file-name bytes on their way in, EOI, and the
// DOS, its disk and its memory behind them. Every front end on the shared
// DOS (the virtual drive plugin, the simulated drives on the serial bus)
// drives one of these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/channels.h"
#include "dos/command_channel.h"
#include "dos/disk.h"
#include "dos/memory_map.h"

namespace vestrik::dos {

// What a drive is set up with.
struct DriveSettings {
    std::string image; // the image file, "" for none
    int device = 8;
    // nullptr: each image decides (the model whose disks it holds). A chosen
    // model refuses an image of a kind it does not take.
    const Model *model = nullptr;
    bool read_only = false;
    // Whether the parallel cable to the adapter is fitted.
    bool cable = false;
    // Called while another process holds the image's lock (Disk::on_waiting);
    // none: wait as long as it takes.
    media::ImageFile::Waiting waiting;
};

class Drive {
public:
    explicit Drive(DriveSettings settings);
    Drive(const Drive &) = delete;
    Drive &operator=(const Drive &) = delete;

    // Results as the plugin calls give them: 0 when the drive answered its
    // address (listen, talk, open, close), byte counts for the transfers.
    int listen(int device, int secondary);
    int talk(int device, int secondary);
    int unlisten();
    int untalk();
    int open(int device, int secondary);
    int close(int device, int secondary);
    int raw_write(const uint8_t *bytes, std::size_t length);
    int raw_read(uint8_t *buffer, std::size_t length);
    bool listening() const { return mode_ == Mode::listening; }
    bool talking() const { return mode_ == Mode::talking; }
    bool eoi() const { return eoi_; }
    // Listening after a LISTEN: whether the channel takes the data that
    // follows (the command channel, a name after OPEN, a file open for
    // writing, a buffer). A 1541 refuses any other on the wires: it lets go
    // of the lines once ATN is released. A refused channel is reported as
    // not open (61), as a write to it would be.
    bool takes_data();
    void clear_eoi() { eoi_ = false; }
    // Power-on state, the image read again first.
    void reset();

    // One line: model, device, image, or why the drive has no disk.
    std::string describe() const;
    int device() const { return settings_.device; }

    CommandChannel &commands() { return commands_; }
    Disk &disk() { return disk_; }
    MemoryMap &memory() { return memory_; }

private:
    enum class Mode { idle, listening, talking };
    void power_on();
    void address(Mode mode, int secondary, bool opening);
    void finish_listening();
    void run_command();
    void report_unopened();

    DriveSettings settings_;
    Disk disk_;
    MemoryMap memory_;
    Channels channels_{disk_, memory_};
    CommandChannel commands_{disk_, channels_, memory_, [this] { reset(); }};

    Mode mode_ = Mode::idle;
    int secondary_ = 0;
    bool opening_ = false;
    std::vector<uint8_t> pending_;
    bool overflow_ = false;
    bool eoi_ = false;
};

} // namespace vestrik::dos
