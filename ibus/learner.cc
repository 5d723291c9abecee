#include "learner.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "frontend/picks.h"
#include "paths.h"
#include "timing.h"

namespace tesro_ibus {
namespace {

using Clock = std::chrono::steady_clock;

// While the file stays busy the word is tried again, sooner at first.
constexpr std::chrono::milliseconds kFirstRetry{100};
constexpr std::chrono::milliseconds kLongestRetry{2000};
// How long the end of the engine waits for a busy file before keeping the
// words for the next run: well inside the second the IBus daemon gives its
// engines to end before it kills them.
constexpr std::chrono::milliseconds kDrainLimit{500};

std::string trimmed(const char *text) {
    std::string result = text ? text : "";
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) result.pop_back();
    return result;
}

// SQLite's text for a file another connection holds: "database is locked".
bool is_busy(tesro_handle *handle) {
    std::string reason = trimmed(tesro_get_last_error(handle));
    return reason.find("locked") != std::string::npos || reason.find("busy") != std::string::npos;
}

std::vector<std::string> split_tabs(const std::string &line) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

}  // namespace

std::string Learner::queue_file_path(const std::string &learnings_path) { return learnings_path + ".queue"; }

Learner::Learner(tesro_handle *handle, std::string learnings_path)
    : handle_(handle), learnings_path_(std::move(learnings_path)) {
    load_saved_queue();
    thread_ = std::thread(&Learner::run, this);
}

Learner::~Learner() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        stop_deadline_ = Clock::now() + kDrainLimit;
    }
    wake_.notify_all();
    thread_.join();
    save_queue();
    tesro_destroy(handle_);
}

void Learner::learn(const std::string &typed, const std::string &word) {
    if (word.empty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({Job::Kind::Learn, typed, word});
    }
    wake_.notify_all();
}

void Learner::forget(const std::string &word) {
    if (word.empty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({Job::Kind::Forget, {}, word});
    }
    wake_.notify_all();
}

void Learner::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::chrono::milliseconds retry = kFirstRetry;
    bool wrote = false;
    for (;;) {
        if (queue_.empty() && wrote && !stopping_) {
            // Nothing more to write: the library copies what learning put in
            // the file's log back into the file now, on this thread, rather
            // than inside a later learn.
            wrote = false;
            lock.unlock();
            if (tesro_idle(handle_) != TESRO_SUCCESS) failure("tidying the suggestions file");
            lock.lock();
            continue;
        }
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        // The job stays at the front while it runs, so that it is saved with
        // the rest should the engine end meanwhile.
        Job job = queue_.front();
        lock.unlock();
        Outcome outcome = perform(job);
        lock.lock();
        if (outcome == Outcome::Busy) {
            queue_.front().learned = job.learned;
            if (stopping_ && Clock::now() >= stop_deadline_) return;
            Clock::time_point until = Clock::now() + retry;
            if (stopping_) until = std::min(until, stop_deadline_);
            // A new word or the end wakes the thread sooner; it tries again.
            wake_.wait_until(lock, until);
            retry = std::min(retry * 2, kLongestRetry);
            continue;
        }
        retry = kFirstRetry;
        wrote = wrote || outcome == Outcome::Done;
        queue_.pop_front();
    }
}

Learner::Outcome Learner::perform(Job &job) {
    Stopwatch stopwatch;
    Outcome outcome = job.kind == Job::Kind::Learn ? learn_now(job) : forget_now(job);
    if (timing_enabled() && job.kind == Job::Kind::Learn && outcome == Outcome::Done)
        g_message("tesro-timing: learn us=%" G_GINT64_FORMAT, stopwatch.elapsed_microseconds());
    return outcome;
}

// The suggestions file is created, with its directory, at the first word
// the user commits.
Learner::Outcome Learner::open_file() {
    if (has_file_) return Outcome::Done;
    if (learnings_path_.empty()) {
        log_failure("no home directory for the suggestions file; not learning", false);
        return Outcome::Failed;
    }
    if (!make_directories(parent_directory(learnings_path_))) {
        log_failure("cannot create the directory of '" + learnings_path_ + "'; not learning", false);
        return Outcome::Failed;
    }
    if (tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, learnings_path_.c_str()) != TESRO_SUCCESS) {
        bool busy = is_busy(handle_);
        std::string reason = trimmed(tesro_get_last_error(handle_));
        log_failure("cannot open the suggestions file '" + learnings_path_ + "'" + (busy ? " for now" : "") +
                        (reason.empty() ? "" : ": " + reason),
                    busy);
        tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr));
        return busy ? Outcome::Busy : Outcome::Failed;
    }
    has_file_ = true;
    file_ready_.store(true);
    return Outcome::Done;
}

Learner::Outcome Learner::learn_now(Job &job) {
    Outcome opened = open_file();
    if (opened != Outcome::Done) return opened;
    if (!job.learned) {
        if (tesro_learn(handle_, job.word.c_str()) != TESRO_SUCCESS) return failure("learning '" + job.word + "'");
        job.learned = true;
    }
    return teach_spelling(job);
}

// Links the typed spelling to the learned word when the word is not what
// that spelling offers first.
Learner::Outcome Learner::teach_spelling(const Job &job) {
    if (tesro_picks::teach_spelling_if_needed(handle_, job.typed, job.word) == TESRO_SUCCESS) return Outcome::Done;
    return failure("teaching '" + job.typed + "' for '" + job.word + "'");
}

Learner::Outcome Learner::forget_now(const Job &job) {
    Outcome opened = open_file();
    if (opened != Outcome::Done) return opened;
    if (!tesro_is_known_word(handle_, job.word.c_str())) return Outcome::Done;
    if (tesro_delete_word(handle_, job.word.c_str()) == TESRO_SUCCESS) {
        g_message("tesro: forgot '%s'", job.word.c_str());
        return Outcome::Done;
    }
    return failure("forgetting '" + job.word + "'");
}

// Logs a failed step with the library's reason: a busy file only delays the
// job, anything else ends it.
Learner::Outcome Learner::failure(const std::string &what) {
    bool busy = is_busy(handle_);
    std::string reason = trimmed(tesro_get_last_error(handle_));
    log_failure(what + " failed" + (busy ? " for now; trying again" : "") + (reason.empty() ? "" : ": " + reason),
                busy);
    return busy ? Outcome::Busy : Outcome::Failed;
}

// A failure that repeats (the same busy file on every retry) is logged once
// until another comes.
void Learner::log_failure(const std::string &text, bool passing) {
    if (text == last_logged_failure_) return;
    last_logged_failure_ = text;
    if (passing) {
        g_message("tesro: %s", text.c_str());
    } else {
        g_warning("tesro: %s", text.c_str());
    }
}

// One job a line: "learn", the typed text, the word and whether it is
// learned already; or "forget", nothing, the word.
void Learner::load_saved_queue() {
    if (learnings_path_.empty()) return;
    std::string path = queue_file_path(learnings_path_);
    std::ifstream file(path);
    if (!file) return;
    std::string line;
    while (std::getline(file, line)) {
        std::vector<std::string> fields = split_tabs(line);
        if (fields.size() < 3 || fields[2].empty()) continue;
        if (fields[0] == "learn") {
            Job job{Job::Kind::Learn, fields[1], fields[2]};
            job.learned = fields.size() > 3 && fields[3] == "1";
            queue_.push_back(job);
        } else if (fields[0] == "forget") {
            queue_.push_back({Job::Kind::Forget, {}, fields[2]});
        }
    }
    file.close();
    g_remove(path.c_str());
    if (!queue_.empty()) g_message("tesro: %zu words kept from the last run are learned now", queue_.size());
}

void Learner::save_queue() {
    if (queue_.empty()) return;
    std::string path = queue_file_path(learnings_path_);
    if (learnings_path_.empty() || !make_directories(parent_directory(learnings_path_))) {
        g_warning("tesro: %zu committed words could not be learned and cannot be kept", queue_.size());
        return;
    }
    std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::trunc);
        for (const Job &job : queue_) {
            if (job.kind == Job::Kind::Learn) {
                file << "learn\t" << job.typed << '\t' << job.word << '\t' << (job.learned ? "1" : "0") << '\n';
            } else {
                file << "forget\t\t" << job.word << '\n';
            }
        }
        file.flush();
        if (!file) {
            g_warning("tesro: cannot write '%s'; %zu committed words are not learned", temporary.c_str(),
                      queue_.size());
            g_remove(temporary.c_str());
            return;
        }
    }
    if (g_rename(temporary.c_str(), path.c_str()) != 0) {
        g_warning("tesro: cannot write '%s'; %zu committed words are not learned", path.c_str(), queue_.size());
        g_remove(temporary.c_str());
        return;
    }
    g_message("tesro: the suggestions file stayed busy; %zu words are kept in '%s' for the next run",
              queue_.size(), path.c_str());
}

}  // namespace tesro_ibus
