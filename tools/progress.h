// A progress bar for long work, drawn on standard error only when it is a
// terminal, and the timing of that work for the summary line.
#pragma once

#include <chrono>
#include <string>

namespace tesro_cli {

class Progress {
public:
    // `total` 0 means unknown: the bar then shows the count and rate only.
    Progress(std::string label, long total);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Records how much is done; redraws at most a few times a second.
    void update(long done);
    void set_total(long total) { total_ = total; }
    // Erases the bar (if one was drawn).
    void finish();
    double elapsed_seconds() const;
    long done() const { return done_; }

private:
    void draw();

    std::string label_;
    long total_;
    long done_ = 0;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

// "1.2 s", "3 min 4 s".
std::string format_duration(double seconds);

}  // namespace tesro_cli
