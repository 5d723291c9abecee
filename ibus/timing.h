// Optional timing lines on standard error (which IBus keeps in its log), for
// measuring the cost of a key event: set TESRO_IBUS_TIMING=1.
#pragma once

#include <glib.h>

namespace tesro_ibus {

inline bool timing_enabled() {
    static const bool enabled = [] {
        const char *value = g_getenv("TESRO_IBUS_TIMING");
        return value && value[0] && value[0] != '0';
    }();
    return enabled;
}

// Microseconds since construction, from the monotonic clock.
class Stopwatch {
public:
    Stopwatch() : start_(g_get_monotonic_time()) {}
    gint64 elapsed_microseconds() const { return g_get_monotonic_time() - start_; }

private:
    gint64 start_;
};

}  // namespace tesro_ibus
