/*
 * Draws a one-line progress display on standard error and formats durations. The constructor
 * starts the clock and tests for a terminal; update() records the count and, on a terminal, calls
 * draw() when a redraw is due, and finish() wipes the line. The flag drawn_ links them: it lets
 * the first update through at once and tells finish() whether there is something to erase.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tesro_cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

// Falls back to 80 columns when the terminal cannot be asked or reports a width of zero.
int terminal_width() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Rounds to the nearest second before splitting, so that a carry reaches the minutes: 59.6 gives
// "1:00" and 3725 gives "1:02:05".
std::string clock_text(double seconds) {
    long total = static_cast<long>(seconds + 0.5);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

}  // namespace

Progress::Progress(std::string label, long total)
    : label_(std::move(label)), total_(total), enabled_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()), last_draw_(start_) {}

Progress::~Progress() { finish(); }

void Progress::update(long done) {
    done_ = done;
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    // Redraws closer together than the interval are dropped, except for the first one and for the
    // one that reaches a known total, so the line can show 100% before it is erased.
    if (drawn_ && now - last_draw_ < kRedrawInterval && (total_ <= 0 || done_ < total_)) return;
    last_draw_ = now;
    draw();
}

double Progress::elapsed_seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::draw() {
    double seconds = elapsed_seconds();
    double rate = seconds > 0 ? done_ / seconds : 0;
    char numbers[128];
    std::string status;
    if (total_ > 0) {
        // Counts above the total are cut to it. Otherwise the filled part could become longer than
        // the bar, and the count of dots below would be negative.
        long shown = std::min(done_, total_);
        double fraction = static_cast<double>(shown) / total_;
        std::string left = rate > 0 ? clock_text((total_ - shown) / rate) : "--:--";
        std::snprintf(numbers, sizeof numbers, " %ld/%ld %3.0f%% %.0f/s %s left", shown, total_, fraction * 100,
                      rate, left.c_str());
        status = numbers;
        // The brackets and the space before them take three columns, and the fourth stays free so
        // that the line does not reach the edge and wrap, which "\r" could not undo. With 80
        // columns, a 5-byte label and a 30-byte status, 41 remain and are clamped to 40; at 25%
        // that draws 10 marks.
        int width = terminal_width() - static_cast<int>(label_.size() + status.size()) - 4;
        width = std::clamp(width, 0, 40);
        int filled = static_cast<int>(fraction * width);
        std::string bar = " [" + std::string(filled, '#') + std::string(width - filled, '.') + "]";
        status = bar + status;
    } else {
        std::snprintf(numbers, sizeof numbers, " %ld %.0f/s %s", done_, rate, clock_text(seconds).c_str());
        status = numbers;
    }
    std::fputs("\r\033[K", stderr);
    std::fwrite(label_.data(), 1, label_.size(), stderr);
    std::fputs(status.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    // Clearing the flag makes a second call do nothing, so the destructor may follow an explicit
    // finish().
    drawn_ = false;
}

std::string format_duration(double seconds) {
    char text[48];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else {
        long whole = static_cast<long>(seconds);
        std::snprintf(text, sizeof text, "%ld min %ld s", whole / 60, whole % 60);
    }
    return text;
}

}  // namespace tesro_cli
