// Conversions that need no drive: PETSCII and ASCII text, and the GCR group
// code of the disk surface.
#include "failure.h"
#include "host_files.h"
#include "tool.h"

#include <CLI/CLI.hpp>

#include <vestrik.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace vestrik::tool {
namespace {

constexpr size_t data_group = 4;
constexpr size_t gcr_group = 5;
// Invalid codes named one by one; past them only counted, since input that
// is no GCR at all has one in every group.
constexpr size_t listed_codes = 10;

struct CodecArguments {
    std::string input = "-";
    std::string output = "-";
    bool raw = false;
};

// Pieces of whole groups, so that memory stays the same whatever the input
// holds and only the last piece can end in a short group.
constexpr size_t groups_per_piece = 4096;

// The library turns a PETSCII CR into an ASCII LF but leaves an LF going the
// other way; the tool ends lines with CR towards PETSCII as well, so that
// text survives a round trip. A CR LF pair is one line end, also when a
// piece boundary falls between the two.
class PetsciiLineEnds {
  public:
    void convert(std::vector<std::uint8_t> &piece) {
        std::vector<std::uint8_t> out;
        out.reserve(piece.size() + 1);
        for (const std::uint8_t byte : piece) {
            if (held_cr_ && byte != '\n')
                out.push_back('\r');
            held_cr_ = byte == '\r';
            if (!held_cr_)
                out.push_back(byte == '\n' ? '\r' : byte);
        }
        piece = std::move(out);
    }
    // What is still held at the end of the input.
    std::vector<std::uint8_t> finish() { return held_cr_ ? std::vector<std::uint8_t>{'\r'} : std::vector<std::uint8_t>{}; }

  private:
    bool held_cr_ = false;
};

void convert(const CodecArguments &arguments, char (*character)(char), bool to_petscii) {
    InputFile input(arguments.input);
    OutputFile output(arguments.output);
    PetsciiLineEnds line_ends;
    const bool line_ends_to_cr = to_petscii && !arguments.raw;
    std::vector<std::uint8_t> piece(groups_per_piece * data_group);
    for (;;) {
        piece.resize(groups_per_piece * data_group);
        const size_t got = input.read(piece.data(), piece.size());
        piece.resize(got);
        for (std::uint8_t &byte : piece)
            byte = static_cast<std::uint8_t>(character(static_cast<char>(byte)));
        if (line_ends_to_cr)
            line_ends.convert(piece);
        output.write(piece);
        if (got < groups_per_piece * data_group)
            break;
    }
    output.write(line_ends.finish());
    output.commit();
}

void gcr_encode(const CodecArguments &arguments) {
    InputFile input(arguments.input);
    OutputFile output(arguments.output);
    std::vector<std::uint8_t> data(groups_per_piece * data_group);
    std::vector<std::uint8_t> out;
    out.reserve(groups_per_piece * gcr_group);
    while (const size_t got = input.read(data.data(), data.size())) {
        out.clear();
        for (size_t at = 0; at < got; at += data_group) {
            // A short last group comes out one byte longer than it went in.
            const size_t length = std::min(data_group, got - at);
            std::uint8_t group[gcr_group] = {};
            gcr_4_to_5_encode(data.data() + at, group, length, length + 1);
            out.insert(out.end(), group, group + length + 1);
        }
        output.write(out);
        if (got < data.size())
            break;
    }
    output.commit();
}

void gcr_decode(const CodecArguments &arguments) {
    InputFile input(arguments.input);
    OutputFile output(arguments.output);
    std::vector<std::uint8_t> gcr(groups_per_piece * gcr_group);
    std::vector<std::uint8_t> out;
    out.reserve(groups_per_piece * data_group);
    size_t invalid = 0;
    size_t consumed = 0; // GCR bytes before this piece
    size_t produced = 0; // data bytes before this piece
    while (const size_t got = input.read(gcr.data(), gcr.size())) {
        out.clear();
        for (size_t at = 0; at < got; at += gcr_group) {
            const size_t length = std::min(gcr_group, got - at);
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
                    if (++invalid > listed_codes)
                        continue;
                    const size_t bit = (consumed + at) * 8 + i * 10 + (half ? 0 : 5);
                    std::cerr << format("invalid GCR code at byte %zu bit %zu (data byte %zu, %s nibble)\n",
                                        bit / 8, bit % 8, produced + out.size() + i, half ? "high" : "low");
                }
            out.insert(out.end(), group, group + bytes);
        }
        output.write(out);
        consumed += got;
        produced += out.size();
        if (got < gcr.size())
            break;
    }
    output.commit();
    if (invalid > listed_codes)
        fail(exit_drive_error, format("%s (the first %zu listed above); their nibbles were decoded as f",
                                      counted(invalid, "invalid GCR code").c_str(), listed_codes));
    if (invalid != 0)
        fail(exit_drive_error, format("%s; their nibbles were decoded as f", counted(invalid, "invalid GCR code").c_str()));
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
    auto *decode = gcr->add_subcommand("decode", "5 GCR bytes to 4 data bytes per group, naming the first invalid "
                                                 "codes and counting all");
    add_files(decode, *arguments);
    runs(decode, tool, [arguments] { gcr_decode(*arguments); });
}

} // namespace vestrik::tool
