// Host files as the commands read and write them. Output behaves as `cp` and
// shell redirection do: a device, pipe or socket is written through, a
// symbolic link is followed, and a regular file is replaced in one step, so
// it holds either its old or its complete new content. Every failure is an
// exit_host_file failure naming the file and the system's reason.
#pragma once

#include "interrupt.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vestrik::tool {

using Bytes = std::vector<std::uint8_t>;

// A host file read piece by piece ("-" is standard input), so that memory
// stays bounded by the work whatever the input holds.
class InputFile {
  public:
    explicit InputFile(const std::string &path); // throws when it cannot be opened
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Fills buffer as far as the input goes; fewer than size bytes only at
    // the end. A read broken off by Ctrl-C throws the interruption.
    size_t read(std::uint8_t *buffer, size_t size);
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    int fd_;
};

// The whole of a host file, at most limit bytes: more throws a usage
// failure "<path> holds more than <too_much>".
Bytes read_host_file(const std::string &path, size_t limit, const std::string &too_much);

// Where a command's output goes. Opening checks the path (and makes the
// temporary file) before the command moves anything on the bus.
class OutputFile {
  public:
    explicit OutputFile(const std::string &path); // "-" is standard output; throws when unusable
    // An output not committed is taken back: its temporary file is removed
    // and the path keeps what it held.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const std::uint8_t *bytes, size_t size);
    void write(const Bytes &bytes) { write(bytes.data(), bytes.size()); }
    // Makes the content final: synced, renamed over the path and the
    // directory synced (a regular file), or flushed (anything else).
    void commit();
    // After a failure: what was written stays under "<path>.partial" (a
    // regular file) or has gone through already. The name it is in now.
    std::string keep_partial();

    const std::string &path() const { return path_; }
    // Whether content goes straight to its reader (device, pipe, standard
    // output) instead of a temporary file.
    bool written_through() const { return temporary_.empty(); }

  private:
    [[noreturn]] void give_up(const std::string &what);

    std::string path_;      // as the user gave it
    std::string target_;    // the file replaced, links followed
    std::string temporary_; // "" when written through
    int fd_ = -1;
    bool owned_ = false; // fd_ is ours to close
    KeptOnSecondSignal kept_; // the temporary, while there is one
};

// Writes data to path through an OutputFile.
void write_host_file(const std::string &path, const Bytes &data);

} // namespace vestrik::tool
