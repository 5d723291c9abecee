// One open scheme for the engine: candidates for the word being typed, and
// learning of the words the user commits. Uses only the public tesro API.
#pragma once

#include <glib.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "learner.h"
#include "tesro.h"

namespace tesro_ibus {

class Transliterator {
public:
    // The process-wide instance for a scheme, opened on first use and kept
    // for the life of the process, so that every input context shares one
    // handle with warm caches. Never null: when the scheme cannot be opened
    // the instance still answers, with the Latin text as the only candidate.
    static std::shared_ptr<Transliterator> for_scheme(const std::string &scheme_id);

    // Closes every shared instance; each first writes what is still queued
    // for learning, or keeps it for the next run.
    static void shut_down_all();

    explicit Transliterator(std::string scheme_id);
    ~Transliterator();
    Transliterator(const Transliterator &) = delete;
    Transliterator &operator=(const Transliterator &) = delete;

    // Ranked candidates for the Latin input. On a library failure the result
    // is the input itself and `from_library` is false; the failure is logged.
    std::vector<std::string> candidates(const std::string &input, bool &from_library);

    // Queues a word committed for the Latin input `typed` for learning on
    // the learning thread (see Learner); the key that committed it does not
    // wait. Lookups see the word as soon as it is written.
    void learn_later(const std::string &typed, const std::string &word);

    // Whether the word is in the user's learnings (not only in the scheme).
    bool is_learnt(const std::string &word);

    // Queues the removal of a learned word from the user's learnings; false
    // when it is not a learned word.
    bool forget(const std::string &word);

    // Why the user's suggestions file could not be opened; empty when it
    // could, or when there is none yet.
    const std::string &learnings_problem() const { return learnings_problem_; }

    // The learning thread, or null when learning cannot work at all.
    Learner *learner() { return learner_.get(); }

    // Characters besides letters that occur in the scheme's patterns (a
    // virama or joiner key, for example): they continue a word being typed.
    bool is_pattern_character(unsigned int character) const;

    // The script's digit for an ASCII digit, or empty when the scheme has none.
    std::string native_digit(char digit) const;

    bool is_open() const { return handle_ != nullptr; }

    // Time the library took for the latest lookup, for the timing lines.
    gint64 last_lookup_microseconds() const { return last_lookup_microseconds_; }

private:
    void open();
    void collect_pattern_characters();
    void collect_native_digits();
    void warm_up();
    void start_learner();
    void open_learnings_when_ready();
    void log_failure(const std::string &what);

    std::string scheme_id_;
    std::string learnings_path_;
    tesro_handle *handle_ = nullptr;  // owned; destroyed with this object
    bool has_learnings_ = false;
    std::string learnings_problem_;
    std::set<unsigned int> pattern_characters_;
    std::map<char, std::string> native_digits_;
    std::unique_ptr<Learner> learner_;
    std::string last_logged_failure_;
    gint64 last_lookup_microseconds_ = 0;
};

}  // namespace tesro_ibus
