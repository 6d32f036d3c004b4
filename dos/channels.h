// The drive's channels (secondary addresses 0-14): files being read or
// written, the directory listing, and direct-access buffers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/directory.h"
#include "dos/disk.h"
#include "dos/memory_map.h"
#include "dos/status.h"

namespace vestrik::dos {

class Channels {
public:
    static constexpr int count = 15;
    static constexpr int buffers = 5;
    static constexpr uint16_t first_buffer_address = 0x0300;

    Channels(Disk &disk, MemoryMap &memory) : disk_(disk), memory_(memory) {}

    // Opens a channel by name as the drive does after OPEN: "$[0][:pattern]",
    // "#" or "#n", or "[@][0:]name[,type][,mode]". A channel still open is
    // closed first.
    Status open(int secondary, std::string_view name);
    // Ends a channel; a file being written reaches the disk here.
    Status close(int secondary);
    Status close_all();
    // Drops every channel without writing anything, as at power-on.
    void reset();

    // Bytes the channel sends when talking; sets *end when the last one went.
    std::size_t read(int secondary, uint8_t *out, std::size_t length, bool *end);
    // Bytes the channel receives when listening. A channel that takes no
    // data accepts and drops them, as the drive does.
    std::size_t write(int secondary, const uint8_t *bytes, std::size_t length);

    bool is_open(int secondary) const;
    // Whether the channel takes data bytes: a file open for writing or a
    // buffer ("#").
    bool takes_data(int secondary) const;

    // The direct-access buffer a channel holds, -1 when it holds none.
    int buffer_of(int secondary) const;
    uint8_t *buffer(int number) { return memory_.ram() + first_buffer_address + number * sector_size; }
    void set_pointer(int secondary, int position, int end = sector_size);
    int pointer(int secondary) const;

private:
    enum class Kind { none, reading, writing, direct };
    struct Channel {
        Kind kind = Kind::none;
        std::vector<uint8_t> data;
        std::size_t position = 0;
        std::size_t end = 0;
        int buffer = -1;
        // For writing: the name and type the file gets at close, and whether
        // an existing file of that name is replaced (or extended).
        std::string name;
        int type = type_seq;
        bool replace = false;
    };

    Status open_directory(Channel &channel, std::string_view name);
    Status open_buffer(Channel &channel, std::string_view name);
    Status open_file(Channel &channel, int secondary, std::string_view name);
    Status commit(Channel &channel);

    Disk &disk_;
    MemoryMap &memory_;
    std::array<Channel, count> channels_{};
};

} // namespace vestrik::dos
