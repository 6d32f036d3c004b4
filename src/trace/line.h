// One trace line: "HH:MM:SS.uuuuuu vestrik[PID] name(arguments) = result
// (N.N us)". Bytes show in hex followed by their PETSCII reading in quotes
// (characters without a printable reading as "."), at most shown_bytes of
// them, then "+N more".
#pragma once

#include <cstddef>
#include <string>

#include "support/allocation.h"

namespace vestrik::trace {

inline constexpr std::size_t shown_bytes = 64;

class Line {
  public:
    explicit Line(const char *name);

    void argument(long long number);
    void argument(const char *text);
    void argument_bytes(const void *bytes, std::size_t length);
    void argument_out(const char *what, long long number);
    void end_arguments();

    void result(long long number);
    void result_byte(unsigned char byte);
    void result(const char *text);
    void result_bytes(long long count, const void *bytes);
    // The number, then the text of at most size bytes (it need not end
    // within them) in quotes.
    void result_text(long long number, const char *text, std::size_t size);

    // Appends the time the call took and the line end.
    const support::String &finish(double microseconds);

  private:
    void separator();
    void text(const char *text); // quoted, or NULL
    void bytes(const void *bytes, std::size_t length);

    // Through the library's allocation function, which tests can make fail.
    support::String text_;
    void number(long long value);
    bool first_ = true;
};

} // namespace vestrik::trace
