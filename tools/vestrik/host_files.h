// Host files as the commands read and write them. Output behaves as `cp` and
// shell redirection do: a device, pipe or socket is written through, a
// symbolic link is followed, and a regular file is replaced in one step
// (the shared safe overwrite, files/replacement.h), so it holds either its
// old or its complete new content; a file without write permission is
// refused as cp refuses it, and one with other hard links, or in a
// directory that takes no new file, is written in place with a note that
// this is not crash-safe. Every failure is an exit_host_file failure naming
// the file and the system's reason.
#pragma once

#include "interrupt.h"

#include "files/replacement.h"

#include <cstddef>
#include <memory>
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
    // Makes the content final: synced and put at the path in one step (a
    // regular file), or flushed (anything else).
    void commit();
    // After a failure: what was written stays under "<path>.partial" (a
    // regular file), or has gone through already, or (a file written in
    // place) is in the file itself. The words for where it is now.
    std::string keep_partial();

    const std::string &path() const { return path_; }
    // Whether content goes straight to its reader (device, pipe, standard
    // output) instead of a file of its own.
    bool written_through() const { return fd_ >= 0; }

  private:
    [[noreturn]] void give_up(const char *verb, int error);

    std::string path_; // as the user gave it
    int fd_ = -1;      // a written-through output; -1 for a replacement
    bool owned_ = false; // fd_ is ours to close
    std::unique_ptr<files::Replacement> replacement_;
    KeptOnSecondSignal kept_; // the replacement's content, for a second signal
};

// Writes data to path through an OutputFile.
void write_host_file(const std::string &path, const Bytes &data);

} // namespace vestrik::tool
