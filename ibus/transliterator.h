// One open scheme for the engine: candidates for the word being typed, and
// learning of the words the user commits. Uses only the public tesro API.
#pragma once

#include <glib.h>

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tesro.h"

namespace tesro_ibus {

class Transliterator {
public:
    // The process-wide instance for a scheme, opened on first use and kept
    // for the life of the process, so that every input context shares one
    // handle with warm caches. Never null: when the scheme cannot be opened
    // the instance still answers, with the Latin text as the only candidate.
    static std::shared_ptr<Transliterator> for_scheme(const std::string &scheme_id);

    // Learns what is still queued and closes every shared instance.
    static void shut_down_all();

    explicit Transliterator(std::string scheme_id);
    ~Transliterator();
    Transliterator(const Transliterator &) = delete;
    Transliterator &operator=(const Transliterator &) = delete;

    // Ranked candidates for the Latin input. On a library failure the result
    // is the input itself and `from_library` is false; the failure is logged.
    std::vector<std::string> candidates(const std::string &input, bool &from_library);

    // Queues a word committed for the Latin input `typed` for learning: the
    // word is learned, and when that alone would not offer it first for
    // `typed` (a spelling learning does not store, or a completion picked
    // for a shorter input), `typed` is also taught as a spelling of it, so
    // it ranks first next time. The work runs once the main loop is idle, so
    // the commit reaches the application first; anything still queued is
    // learned before the next lookup, so ranking never lags. While another
    // program writes the file, words wait and are tried again later.
    void learn_later(const std::string &typed, const std::string &word);

    // Learns the queued words now, up to the first that finds the file busy.
    void flush_learning();

    // Characters besides letters that occur in the scheme's patterns (a
    // virama or joiner key, for example): they continue a word being typed.
    bool is_pattern_character(unsigned int character) const;

    bool is_open() const { return handle_ != nullptr; }

    // Time the library took for the latest lookup, for the timing lines.
    gint64 last_lookup_microseconds() const { return last_lookup_microseconds_; }

private:
    enum class Outcome { Done, Failed, Busy };
    struct PendingWord {
        std::string typed;
        std::string word;
        bool learned = false;  // learned already; only the spelling is left
    };

    void open();
    void collect_pattern_characters();
    void warm_up();
    Outcome open_learnings_for_writing();
    Outcome learn_now(PendingWord &pending);
    Outcome teach_spelling(const PendingWord &pending);
    void log_failure(const std::string &what, bool passing = false);
    static gboolean on_idle(gpointer self);
    static gboolean on_retry(gpointer self);

    std::string scheme_id_;
    std::string learnings_path_;
    tesro_handle *handle_ = nullptr;  // owned; destroyed with this object
    bool has_learnings_ = false;
    std::set<unsigned int> pattern_characters_;
    std::deque<PendingWord> pending_words_;
    guint idle_source_ = 0;
    guint retry_source_ = 0;
    std::string last_logged_failure_;
    gint64 last_lookup_microseconds_ = 0;
};

}  // namespace tesro_ibus
