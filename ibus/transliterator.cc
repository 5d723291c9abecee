#include "transliterator.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "paths.h"
#include "frontend/picks.h"
#include "timing.h"

#ifndef TESRO_IBUS_INSTALLED_SCHEME_DIR
#define TESRO_IBUS_INSTALLED_SCHEME_DIR ""
#endif
#ifndef TESRO_IBUS_SCHEME_DIR_FROM_PROGRAM
#define TESRO_IBUS_SCHEME_DIR_FROM_PROGRAM "../share/tesro/tsf"
#endif

namespace tesro_ibus {
namespace {

// SQLite opens this name as a private in-memory database. Handing it to
// tesro_init_from_id keeps the library from creating a suggestions file
// before the user has committed anything; it is closed right after.
constexpr const char *kNoSuggestionsFile = ":memory:";

// A word that meets a busy suggestions file is tried again this much later.
constexpr guint kRetryMilliseconds = 1000;
// Words kept while the file stays busy; beyond this the oldest is dropped.
constexpr size_t kMaxPendingWords = 1000;

std::map<std::string, std::shared_ptr<Transliterator>> &instances() {
    static std::map<std::string, std::shared_ptr<Transliterator>> shared;
    return shared;
}

std::string trimmed(const char *text) {
    std::string result = text ? text : "";
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) result.pop_back();
    return result;
}

// The installed scheme directory, found from where the program runs, so that
// an install moved to another prefix still finds its schemes; the directory
// the build was configured for is the fallback.
std::string installed_scheme_directory() {
    std::string base = executable_directory();
    if (!base.empty()) {
        std::string beside = base + "/" + TESRO_IBUS_SCHEME_DIR_FROM_PROGRAM;
        if (is_directory(beside)) return beside;
    }
    if (TESRO_IBUS_INSTALLED_SCHEME_DIR[0] && is_directory(TESRO_IBUS_INSTALLED_SCHEME_DIR))
        return TESRO_IBUS_INSTALLED_SCHEME_DIR;
    return {};
}

// The scheme directory is process-wide in the library: an explicit override
// for development and tests, else the one this engine was installed with.
void choose_scheme_directory() {
    static bool chosen = false;
    if (chosen) return;
    chosen = true;
    const char *override_dir = std::getenv("TESRO_SCHEME_DIR");
    if (override_dir && override_dir[0]) {
        tesro_set_symbols_dir(override_dir);
        return;
    }
    std::string installed = installed_scheme_directory();
    if (!installed.empty()) tesro_set_symbols_dir(installed.c_str());
}

void log_library_message(const char *message) {
    std::string text = trimmed(message);
    if (!text.empty()) g_message("tesro: %s", text.c_str());
}

}  // namespace

std::shared_ptr<Transliterator> Transliterator::for_scheme(const std::string &scheme_id) {
    std::shared_ptr<Transliterator> &slot = instances()[scheme_id];
    if (!slot) slot = std::make_shared<Transliterator>(scheme_id);
    return slot;
}

void Transliterator::shut_down_all() {
    for (auto &entry : instances()) {
        Transliterator &transliterator = *entry.second;
        transliterator.flush_learning();
        if (!transliterator.pending_words_.empty())
            g_warning("tesro: %zu committed words could not be learned before the engine ended",
                      transliterator.pending_words_.size());
    }
    instances().clear();
}

Transliterator::Transliterator(std::string scheme_id) : scheme_id_(std::move(scheme_id)) {
    Stopwatch stopwatch;
    open();
    if (timing_enabled())
        g_message("tesro-timing: open scheme=%s us=%" G_GINT64_FORMAT, scheme_id_.c_str(),
                  stopwatch.elapsed_microseconds());
}

Transliterator::~Transliterator() {
    if (idle_source_) g_source_remove(idle_source_);
    if (retry_source_) g_source_remove(retry_source_);
    tesro_destroy(handle_);
}

void Transliterator::open() {
    choose_scheme_directory();
    learnings_path_ = learnings_path(scheme_id_);
    bool existing = !learnings_path_.empty() && path_exists(learnings_path_);

    // Opening with the user's suggestions file first; a damaged file must
    // not cost the user the scheme, so a failure falls back to none.
    for (bool with_learnings : {existing, false}) {
        tesro_set_suggestions_dir(with_learnings ? learnings_path_.c_str() : kNoSuggestionsFile);
        tesro_handle *handle = nullptr;
        char *message = nullptr;
        int status = tesro_init_from_id(scheme_id_.c_str(), &handle, &message);
        std::string text = trimmed(message);
        std::free(message);
        if (status == TESRO_SUCCESS) {
            handle_ = handle;
            has_learnings_ = with_learnings;
            break;
        }
        if (with_learnings) {
            g_warning("tesro: cannot open the suggestions file '%s': %s; typing without it",
                      learnings_path_.c_str(), text.c_str());
        } else {
            g_warning("tesro: cannot open the scheme '%s': %s; Latin text only", scheme_id_.c_str(),
                      text.c_str());
            return;
        }
    }
    if (!handle_) return;
    tesro_enable_logging(handle_, TESRO_LOG_DEFAULT, log_library_message);
    if (!has_learnings_)
        tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr));
    collect_pattern_characters();
    warm_up();
}

// Letters that form no token, looked up both ways, make the library load
// what it keeps in memory for the scheme's patterns and values (a few
// milliseconds) now, while the engine opens, instead of on a key the user is
// waiting for: typing with learned words needs both. The answers are unused.
void Transliterator::warm_up() {
    varray *words = nullptr;
    tesro_transliterate(handle_, "qxzq", &words);
    char *latin = nullptr;
    tesro_reverse_transliterate(handle_, "qxzq", &latin);
}

void Transliterator::collect_pattern_characters() {
    for (int type = TESRO_TOKEN_VOWEL; type <= TESRO_TOKEN_JOINER; ++type) {
        varray *tokens = nullptr;
        if (tesro_get_all_tokens(handle_, type, &tokens) != TESRO_SUCCESS || !tokens) continue;
        for (int index = 0; index < varray_length(tokens); ++index) {
            auto *token = static_cast<vtoken *>(varray_get(tokens, index));
            for (const char *c = token->pattern; *c; ++c) {
                auto byte = static_cast<unsigned char>(*c);
                if (byte > 0x20 && byte < 0x7F && !g_ascii_isalnum(byte)) pattern_characters_.insert(byte);
            }
        }
    }
}

bool Transliterator::is_pattern_character(unsigned int character) const {
    return pattern_characters_.count(character) > 0;
}

std::vector<std::string> Transliterator::candidates(const std::string &input, bool &from_library) {
    if (!retry_source_) flush_learning();
    from_library = false;
    if (!handle_) return {input};
    varray *words = nullptr;
    Stopwatch stopwatch;
    int status = tesro_transliterate(handle_, input.c_str(), &words);
    last_lookup_microseconds_ = stopwatch.elapsed_microseconds();
    if (status != TESRO_SUCCESS || !words) {
        log_failure("transliterating '" + input + "' failed");
        return {input};
    }
    // The words live in the handle's pools until its next call: copy them.
    std::vector<std::string> result;
    for (int index = 0; index < varray_length(words); ++index) {
        auto *word = static_cast<vword *>(varray_get(words, index));
        if (!word || !word->text || !word->text[0]) continue;
        std::string text = word->text;
        bool seen = false;
        for (const std::string &earlier : result) seen = seen || earlier == text;
        if (!seen) result.push_back(std::move(text));
    }
    if (result.empty()) return {input};
    from_library = true;
    return result;
}

void Transliterator::learn_later(const std::string &typed, const std::string &word) {
    if (!handle_ || word.empty()) return;
    if (pending_words_.size() >= kMaxPendingWords) {
        log_failure("too many words wait for the suggestions file; '" + pending_words_.front().word +
                    "' is not learned");
        pending_words_.pop_front();
    }
    pending_words_.push_back({typed, word});
    if (!idle_source_ && !retry_source_) idle_source_ = g_idle_add(&Transliterator::on_idle, this);
}

gboolean Transliterator::on_idle(gpointer self) {
    auto *transliterator = static_cast<Transliterator *>(self);
    transliterator->idle_source_ = 0;
    transliterator->flush_learning();
    return G_SOURCE_REMOVE;
}

gboolean Transliterator::on_retry(gpointer self) {
    auto *transliterator = static_cast<Transliterator *>(self);
    transliterator->retry_source_ = 0;
    transliterator->flush_learning();
    return G_SOURCE_REMOVE;
}

void Transliterator::flush_learning() {
    while (!pending_words_.empty()) {
        if (learn_now(pending_words_.front()) == Outcome::Busy) {
            // Another program is writing the file (an import, say): the word
            // waits, and the keys go on without waiting for it.
            if (!retry_source_) retry_source_ = g_timeout_add(kRetryMilliseconds, &Transliterator::on_retry, this);
            return;
        }
        pending_words_.pop_front();
    }
}

namespace {

// SQLite's text for a file another connection holds: "database is locked".
bool is_busy(tesro_handle *handle) {
    std::string reason = handle ? trimmed(tesro_get_last_error(handle)) : std::string();
    return reason.find("locked") != std::string::npos || reason.find("busy") != std::string::npos;
}

}  // namespace

// The suggestions file is created, with its directory, at the first word
// the user commits.
Transliterator::Outcome Transliterator::open_learnings_for_writing() {
    if (has_learnings_) return Outcome::Done;
    if (learnings_path_.empty()) {
        log_failure("no home directory for the suggestions file; not learning");
        return Outcome::Failed;
    }
    if (!make_directories(parent_directory(learnings_path_))) {
        log_failure("cannot create the directory of '" + learnings_path_ + "'; not learning");
        return Outcome::Failed;
    }
    if (tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, learnings_path_.c_str()) != TESRO_SUCCESS) {
        bool busy = is_busy(handle_);
        log_failure("cannot open the suggestions file '" + learnings_path_ + "'" + (busy ? " for now" : ""), busy);
        tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr));
        return busy ? Outcome::Busy : Outcome::Failed;
    }
    has_learnings_ = true;
    return Outcome::Done;
}

Transliterator::Outcome Transliterator::learn_now(PendingWord &pending) {
    if (!handle_) return Outcome::Failed;
    Outcome opened = open_learnings_for_writing();
    if (opened != Outcome::Done) return opened;
    Stopwatch stopwatch;
    Outcome outcome = Outcome::Done;
    if (!pending.learned) {
        if (tesro_learn(handle_, pending.word.c_str()) == TESRO_SUCCESS) {
            pending.learned = true;
        } else {
            outcome = is_busy(handle_) ? Outcome::Busy : Outcome::Failed;
            log_failure("learning '" + pending.word + "' failed" +
                            (outcome == Outcome::Busy ? " for now; trying again" : ""),
                        outcome == Outcome::Busy);
        }
    }
    if (pending.learned) outcome = teach_spelling(pending);
    if (timing_enabled())
        g_message("tesro-timing: learn us=%" G_GINT64_FORMAT, stopwatch.elapsed_microseconds());
    return outcome;
}

// Links the typed spelling to the learned word when the word is not what
// that spelling offers first.
Transliterator::Outcome Transliterator::teach_spelling(const PendingWord &pending) {
    if (pending.typed.empty() || tesro_picks::offered_first(handle_, pending.typed, pending.word))
        return Outcome::Done;
    if (tesro_train(handle_, pending.typed.c_str(), pending.word.c_str()) == TESRO_SUCCESS) return Outcome::Done;
    Outcome outcome = is_busy(handle_) ? Outcome::Busy : Outcome::Failed;
    log_failure("teaching '" + pending.typed + "' for '" + pending.word + "' failed" +
                    (outcome == Outcome::Busy ? " for now; trying again" : ""),
                outcome == Outcome::Busy);
    return outcome;
}

// Logs a failure with the library's last error; a passing one (a busy file)
// is only a message. A failure that repeats (a broken file fails on every
// key) is logged once until another comes.
void Transliterator::log_failure(const std::string &what, bool passing) {
    std::string text = what;
    if (handle_) {
        std::string reason = trimmed(tesro_get_last_error(handle_));
        if (!reason.empty()) text += ": " + reason;
    }
    if (text == last_logged_failure_) return;
    last_logged_failure_ = text;
    if (passing) {
        g_message("tesro: %s", text.c_str());
    } else {
        g_warning("tesro: %s", text.c_str());
    }
}

}  // namespace tesro_ibus
