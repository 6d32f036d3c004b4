/*
 * Keeps one line on stderr up to date by overwriting it in place. update() asks due() first,
 * records the time and passes on to draw(), which sets drawn_. finish() erases the line only if
 * something was drawn and then clears enabled_, so later updates print nothing; the destructor
 * calls it too, and a repeated call does nothing.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

namespace vestrik::tool {
namespace {

constexpr int bar_width = 30;
constexpr auto redraw_interval = std::chrono::milliseconds(100);

std::string rate_text(double bytes_per_second) {
    char text[32];
    if (bytes_per_second >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.1f MiB/s", bytes_per_second / (1024.0 * 1024.0));
    else if (bytes_per_second >= 1024.0)
        std::snprintf(text, sizeof text, "%.1f KiB/s", bytes_per_second / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.0f B/s", bytes_per_second);
    return text;
}

} // namespace

Progress::Progress(std::string label, size_t total, bool quiet)
    : label_(std::move(label)), total_(total), enabled_(!quiet && ::isatty(STDERR_FILENO) == 1),
      started_(std::chrono::steady_clock::now()) {}

Progress::~Progress() { finish(); }

void Progress::finish() {
    if (drawn_)
        std::fputs("\r\033[K", stderr);
    drawn_ = false;
    enabled_ = false;
}

bool Progress::due(size_t done) const {
    // The first draw and the one at done == total_ skip the 100 ms wait, so a fast finish still
    // shows 100%.
    return enabled_ && (!drawn_ || done == total_ || std::chrono::steady_clock::now() - last_drawn_ >= redraw_interval);
}

void Progress::update(size_t done, const std::string &where) {
    if (!due(done))
        return;
    last_drawn_ = std::chrono::steady_clock::now();
    draw(done, where);
}

void Progress::draw(size_t done, const std::string &where) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    // No measurable time may have passed yet, so the rate falls back to 0 instead of dividing by
    // zero.
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    std::string bar;
    int percent = 0;
    if (total_ > 0) {
        // Integer division rounds down: 50 of 200 bytes gives 50 * 30 / 200 = 7 marks and 25%.
        const size_t filled = done * bar_width / total_;
        bar.assign(filled > bar_width ? bar_width : filled, '#');
        bar.resize(bar_width, '.');
        percent = static_cast<int>(done * 100 / total_);
    }
    if (total_ > 0)
        std::fprintf(stderr, "\r\033[K%s [%s] %3d%% %s %s", label_.c_str(), bar.c_str(), percent, where.c_str(),
                     rate_text(rate).c_str());
    else // the size is not known beforehand: count the bytes instead
        std::fprintf(stderr, "\r\033[K%s %zu byte%s %s %s", label_.c_str(), done, done == 1 ? "" : "s",
                     where.c_str(), rate_text(rate).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

} // namespace vestrik::tool
