// Drive memory: read with "M-R" into a hex dump or a file, written with "M-W"
// from a file.
#include "arguments.h"
#include "dos.h"
#include "drive_session.h"
#include "failure.h"
#include "host_files.h"
#include "interrupt.h"
#include "progress.h"
#include "tool.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <unistd.h>

namespace vestrik::tool {
namespace {

// The number of addresses, one more than the highest, $ffff.
constexpr long address_space = 0x10000;
// No single transfer crosses a multiple of this.
constexpr size_t page = 256;
// Transfers up to this size run without a progress display.
constexpr size_t progress_threshold = 4096;

// Address and length stay text until the command runs, as they may be written 0x1f, $1f or 31.
// length serves memread only, and host_file can be left out only there.
struct MemoryArguments {
    unsigned device = 8;
    std::string address;
    std::string length;
    std::string host_file;
};

// Rows start at the given address, not at a multiple of 16. The address wraps: 32 bytes from $fff8
// show rows fff8 and 0008.
void hex_dump(std::ostream &out, long address, const Bytes &data) {
    for (size_t row = 0; row < data.size(); row += 16) {
        out << format("%04lx ", (address + static_cast<long>(row)) & 0xffff);
        std::string text;
        for (size_t i = row; i < row + 16; ++i) {
            if (i < data.size()) {
                out << format(" %02x", data[i]);
                text += std::isprint(data[i]) ? static_cast<char>(data[i]) : '.';
            } else {
                // Fills a short last row, so that its text column stays under the others.
                out << "   ";
            }
        }
        out << "  " << text << '\n';
    }
}

// Moves size bytes at address page by page, so that progress shows and
// Ctrl-C is noticed; step moves one piece and returns the count moved.
void by_pages(const Tool &tool, unsigned device, long address, size_t size, const char *what,
              const std::function<int(Bus &bus, int at, size_t offset, size_t length)> &step) {
    DriveSession session(tool.options);
    Progress progress(what, size, tool.options.quiet || size <= progress_threshold);
    for (size_t done = 0; done < size;) {
        check_interrupt(what);
        // Brings an address past $ffff back to the start of memory: $ff00 plus 256 bytes done
        // gives 0.
        const long at = (address + static_cast<long>(done)) & 0xffff;
        // The first piece runs to the next page boundary, later ones take whole pages. 300 bytes
        // at $10f0 move as 16, 256 and 28.
        const size_t length = std::min(page - static_cast<size_t>(at) % page, size - done);
        // A short count is a failure like a negative one; the piece is not resumed.
        if (step(session.bus(), static_cast<int>(at), done, length) != static_cast<int>(length)) {
            // Asked first, so that Ctrl-C is reported as such and not as a drive that gave up.
            if (interrupted()) // the call was broken off by Ctrl-C
                check_interrupt(what);
            // The drive's own error, if it has one, says more than the general message below,
            // which is used when this call returns.
            check_status(session.bus(), device, what);
            fail(exit_drive_error, format("%s on device %u gave up at $%04lx after %s.\n  try: `vestrik "
                                          "status %u`",
                                          what, device, at, counted(done, "byte").c_str(), device));
        }
        done += length;
        // Shows the address that comes next, which is $0000 after the last byte of memory.
        progress.update(done, format("$%04lx", (at + static_cast<long>(length)) & 0xffff));
    }
}

void memread(const Tool &tool, const MemoryArguments &arguments) {
    const long address = parse_number(arguments.address, "ADDR");
    const long length = parse_number(arguments.length, "LEN");
    // A read may run over the end: 512 bytes from $ff00 give the last page, then the zero page.
    if (address >= address_space || length < 1 || length > address_space)
        fail(exit_usage, "ADDR must lie in 0 to $ffff and LEN in 1 to 65536 (addresses wrap at $ffff)");
    // Naming - as FILE asks for raw bytes even on a terminal.
    const bool dump = arguments.host_file.empty() && ::isatty(STDOUT_FILENO) == 1;
    // Checked before any bus traffic.
    std::optional<OutputFile> output;
    if (!dump)
        output.emplace(arguments.host_file.empty() ? "-" : arguments.host_file);
    // Sized in full beforehand; each piece is stored at its offset.
    Bytes data(static_cast<size_t>(length));
    by_pages(tool, arguments.device, address, data.size(), "reading drive memory",
             [&](Bus &bus, int at, size_t offset, size_t size) {
                 return bus.download(arguments.device, at, data.data() + offset, size);
             });
    if (dump) {
        hex_dump(std::cout, address, data);
        return;
    }
    // output is set here, because the dump case has returned. Nothing is written until all bytes
    // have arrived, so a broken read leaves no half file.
    output->write(data);
    output->commit();
}

void memwrite(const Tool &tool, const MemoryArguments &arguments) {
    const long address = parse_number(arguments.address, "ADDR");
    if (address >= address_space)
        fail(exit_usage, "ADDR must lie in 0 to $ffff");
    // Nothing wraps from $ffff into zero page: what does not fit below the
    // end of the address space is refused before anything is written.
    const size_t room = static_cast<size_t>(address_space - address);
    const Bytes data =
        read_host_file(arguments.host_file, room,
                       format("the %s from $%04lx to $ffff of drive memory", counted(room, "byte").c_str(), address));
    // Without this, by_pages would have nothing to move and the command would report success.
    if (data.empty())
        fail(exit_usage, format("%s is empty; drive memory takes 1 to %s from $%04lx",
                                arguments.host_file.c_str(), counted(room, "byte").c_str(), address));
    // The data fits below $10000, so the wrap in by_pages does not come into play for a write.
    by_pages(tool, arguments.device, address, data.size(), "writing drive memory",
             [&](Bus &bus, int at, size_t offset, size_t size) {
                 return bus.upload(arguments.device, at, data.data() + offset, size);
             });
    if (!tool.options.quiet)
        std::cerr << format("wrote %s to $%04lx on device %u\n", counted(data.size(), "byte").c_str(), address,
                            arguments.device);
}

} // namespace

void add_memory_commands(CLI::App &app, Tool &tool) {
    // Shared by both commands and kept alive by their callbacks, which run after this function has
    // returned.
    auto arguments = std::make_shared<MemoryArguments>();
    const char *address_help = "Drive address: 0x1f, $1f or 31";

    auto *read = app.add_subcommand("memread", "Read drive memory: a hex dump on a terminal, raw bytes otherwise");
    add_device(*read, arguments->device);
    read->add_option("ADDR", arguments->address, address_help)->required();
    read->add_option("LEN", arguments->length, "Number of bytes (1 to 65536, same forms)")->required();
    read->add_option("FILE", arguments->host_file, "Host file for the raw bytes, - for standard output");
    runs(read, tool, [&tool, arguments] { memread(tool, *arguments); });

    auto *write = app.add_subcommand("memwrite", "Write a host file into drive memory");
    add_device(*write, arguments->device);
    write->add_option("ADDR", arguments->address, address_help)->required();
    write->add_option("FILE", arguments->host_file, "Host file, - for standard input")->required();
    runs(write, tool, [&tool, arguments] { memwrite(tool, *arguments); });
}

} // namespace vestrik::tool
