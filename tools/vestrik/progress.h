// A progress bar on stderr for long transfers, drawn only when stderr is a
// terminal and --quiet was not given.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vestrik::tool {

class Progress {
  public:
    // total is the number of bytes the work will move (0 when unknown).
    Progress(std::string label, size_t total, bool quiet);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // done bytes so far; where says what is being worked on ("track 3 sector 7").
    void update(size_t done, const std::string &where = {});

    // Whether update(done) would draw: a caller that builds its where text
    // for each step asks first, so that nothing is formatted in vain.
    bool due(size_t done) const;

    // Takes the bar off the terminal, before the result is printed.
    void finish();

  private:
    void draw(size_t done, const std::string &where);

    std::string label_;
    size_t total_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point last_drawn_;
};

} // namespace vestrik::tool
