// Conversions that need no drive: PETSCII and ASCII text, and the GCR group
// code of the disk surface.
#include "arguments.h"
#include "failure.h"
#include "tool.h"

#include <vestrik.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace vestrik::tool {
namespace {

constexpr size_t data_group = 4;
constexpr size_t gcr_group = 5;

struct CodecArguments {
    std::string input = "-";
    std::string output = "-";
    bool raw = false;
};

// The library turns a PETSCII CR into an ASCII LF but leaves an LF going the
// other way; the tool ends lines with CR towards PETSCII as well, so that
// text survives a round trip. A CR LF pair is one line end.
std::vector<std::uint8_t> petscii_line_ends(const std::vector<std::uint8_t> &data) {
    std::vector<std::uint8_t> out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
            continue;
        out.push_back(data[i] == '\n' ? '\r' : data[i]);
    }
    return out;
}

void convert(const CodecArguments &arguments, char (*character)(char), bool to_petscii) {
    std::vector<std::uint8_t> data = read_host_file(arguments.input);
    for (std::uint8_t &byte : data)
        byte = static_cast<std::uint8_t>(character(static_cast<char>(byte)));
    write_host_file(arguments.output, to_petscii && !arguments.raw ? petscii_line_ends(data) : data);
}

void gcr_encode(const CodecArguments &arguments) {
    const std::vector<std::uint8_t> data = read_host_file(arguments.input);
    std::vector<std::uint8_t> out;
    for (size_t at = 0; at < data.size(); at += data_group) {
        // A short last group comes out one byte longer than it went in.
        const size_t length = std::min(data_group, data.size() - at);
        std::uint8_t group[gcr_group] = {};
        gcr_4_to_5_encode(data.data() + at, group, length, length + 1);
        out.insert(out.end(), group, group + length + 1);
    }
    write_host_file(arguments.output, out);
}

void gcr_decode(const CodecArguments &arguments) {
    const std::vector<std::uint8_t> gcr = read_host_file(arguments.input);
    std::vector<std::uint8_t> out;
    size_t invalid = 0;
    for (size_t at = 0; at < gcr.size(); at += gcr_group) {
        const size_t length = std::min(gcr_group, gcr.size() - at);
        // Only whole 10-bit byte codes make a data byte.
        const size_t bytes = length * 8 / 10;
        if (bytes == 0)
            break;
        std::uint8_t group[data_group] = {};
        const int errors = gcr_5_to_4_decode(gcr.data() + at, group, length, bytes);
        for (size_t i = 0; i < bytes; ++i)
            for (const int half : {1, 0}) {
                if (errors <= 0 || !(errors & (1 << (2 * (bytes - i) + static_cast<size_t>(half)))))
                    continue;
                ++invalid;
                const size_t bit = at * 8 + i * 10 + (half ? 0 : 5);
                std::cerr << format("invalid GCR code at byte %zu bit %zu (data byte %zu, %s nibble)\n", bit / 8,
                                    bit % 8, out.size() + i, half ? "high" : "low");
            }
        out.insert(out.end(), group, group + bytes);
    }
    write_host_file(arguments.output, out);
    if (invalid != 0)
        fail(exit_drive_error, format("%zu invalid GCR codes; their nibbles were decoded as f", invalid));
}

void add_files(CLI::App *command, CodecArguments &arguments) {
    command->add_option("IN", arguments.input, "Input file (default: standard input)");
    command->add_option("OUT", arguments.output, "Output file (default: standard output)");
}

} // namespace

void add_codec_commands(CLI::App &app, Tool &tool) {
    auto arguments = std::make_shared<CodecArguments>();

    auto *petscii = app.add_subcommand("petscii", "Convert ASCII text to PETSCII (line ends LF and CR LF become CR)");
    add_files(petscii, *arguments);
    petscii->add_flag("--raw", arguments->raw, "Convert each byte alone, leaving line ends as they are");
    runs(petscii, tool, [arguments] { convert(*arguments, cbm_ascii2petscii_c, true); });

    auto *ascii = app.add_subcommand("ascii", "Convert PETSCII text to ASCII (line end CR becomes LF)");
    add_files(ascii, *arguments);
    ascii->add_flag("--raw", arguments->raw, "Convert each byte alone, as the library does (CR still becomes LF)");
    runs(ascii, tool, [arguments] { convert(*arguments, cbm_petscii2ascii_c, false); });

    auto *gcr = app.add_subcommand("gcr", "Encode data into GCR groups, or decode them");
    gcr->require_subcommand(1);
    auto *encode = gcr->add_subcommand("encode", "4 data bytes to 5 GCR bytes per group");
    add_files(encode, *arguments);
    runs(encode, tool, [arguments] { gcr_encode(*arguments); });
    auto *decode = gcr->add_subcommand("decode", "5 GCR bytes to 4 data bytes per group, reporting invalid codes");
    add_files(decode, *arguments);
    runs(decode, tool, [arguments] { gcr_decode(*arguments); });
}

} // namespace vestrik::tool
