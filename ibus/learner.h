// Learning off the key path: a thread of its own, with a handle of its own
// on the same suggestions file, writes what the user commits (and removes
// what the user asks to forget) in the order it happened. Keys never wait
// for it: the lookup handle reads the file while this one writes, and a
// file that another program holds only delays the words, which wait in the
// queue (and are kept in a file beside the suggestions file when the engine
// ends before they could be written).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "tesro.h"

namespace tesro_ibus {

class Learner {
public:
    // Takes ownership of `handle`, a handle on the scheme with no suggestions
    // file yet: the thread opens `learnings_path` (creating it and its
    // directory) when it first has something to write. Words left queued by
    // an earlier run are queued first.
    Learner(tesro_handle *handle, std::string learnings_path);
    // Writes what it can within a few seconds, keeps the rest for next time.
    ~Learner();
    Learner(const Learner &) = delete;
    Learner &operator=(const Learner &) = delete;

    // Queues the word committed for the Latin input `typed`: the word is
    // learned, and when that alone would not offer it first for `typed` (a
    // spelling learning does not store, or a completion picked for a shorter
    // input), `typed` is also taught as a spelling of it.
    void learn(const std::string &typed, const std::string &word);

    // Queues the removal of a learned word and every spelling of it.
    void forget(const std::string &word);

    // True once the suggestions file exists and this thread has it open: the
    // lookup handle may open it too.
    bool file_ready() const { return file_ready_.load(); }

    // Where words that could not be written before the engine ended wait.
    static std::string queue_file_path(const std::string &learnings_path);

private:
    enum class Outcome { Done, Failed, Busy };
    struct Job {
        enum class Kind { Learn, Forget } kind;
        std::string typed;
        std::string word;
        bool learned = false;  // learned already; only the spelling is left
    };

    void run();
    Outcome perform(Job &job);
    Outcome open_file();
    Outcome learn_now(Job &job);
    Outcome teach_spelling(const Job &job);
    Outcome forget_now(const Job &job);
    Outcome failure(const std::string &what);
    void load_saved_queue();
    void save_queue();
    void log_failure(const std::string &text, bool passing);

    tesro_handle *handle_;  // owned; used by the thread only once it runs
    std::string learnings_path_;
    bool has_file_ = false;
    std::atomic<bool> file_ready_{false};
    std::string last_logged_failure_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // a job came, or it is time to stop
    std::deque<Job> queue_;         // the front is in progress until done
    bool stopping_ = false;
    std::chrono::steady_clock::time_point stop_deadline_;
    std::thread thread_;
};

}  // namespace tesro_ibus
