#include "transliterator.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "learner.h"
#include "paths.h"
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

// Input contexts may still hold their instance: the learners are ended here,
// not when the last owner goes.
void Transliterator::shut_down_all() {
    for (auto &entry : instances()) entry.second->learner_.reset();
    instances().clear();
}

Transliterator::Transliterator(std::string scheme_id) : scheme_id_(std::move(scheme_id)) {
    Stopwatch stopwatch;
    open();
    if (timing_enabled())
        g_message("tesro-timing: open scheme=%s us=%" G_GINT64_FORMAT, scheme_id_.c_str(),
                  stopwatch.elapsed_microseconds());
}

// The learner goes first: it writes what is still queued.
Transliterator::~Transliterator() {
    learner_.reset();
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
            learnings_problem_ = text.empty() ? "cannot be opened" : text;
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
    collect_native_digits();
    warm_up();
    start_learner();
}

// The learning thread's own handle is made here, on the main thread, because
// making a handle reads the library's process-wide directory settings; the
// thread opens the suggestions file on it when it first has a word.
void Transliterator::start_learner() {
    tesro_set_suggestions_dir(kNoSuggestionsFile);
    tesro_handle *handle = nullptr;
    char *message = nullptr;
    int status = tesro_init_from_id(scheme_id_.c_str(), &handle, &message);
    std::string text = trimmed(message);
    std::free(message);
    if (status != TESRO_SUCCESS) {
        g_warning("tesro: cannot open the scheme '%s' for learning: %s; not learning", scheme_id_.c_str(),
                  text.c_str());
        return;
    }
    tesro_enable_logging(handle, TESRO_LOG_DEFAULT, log_library_message);
    tesro_config(handle, TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr));
    learner_ = std::make_unique<Learner>(handle, learnings_path_);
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

// The script's digits, from the scheme's tokens that render as typed
// unless asked otherwise.
void Transliterator::collect_native_digits() {
    varray *tokens = nullptr;
    if (tesro_get_all_tokens(handle_, TESRO_TOKEN_AS_TYPED, &tokens) != TESRO_SUCCESS || !tokens) return;
    for (int index = 0; index < varray_length(tokens); ++index) {
        auto *token = static_cast<vtoken *>(varray_get(tokens, index));
        if (g_ascii_isdigit(token->pattern[0]) && !token->pattern[1] && token->value1[0])
            native_digits_[token->pattern[0]] = token->value1;
    }
}

std::string Transliterator::native_digit(char digit) const {
    auto found = native_digits_.find(digit);
    return found == native_digits_.end() ? std::string() : found->second;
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
    from_library = false;
    if (!handle_) return {input};
    open_learnings_when_ready();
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
    if (learner_) learner_->learn(typed, word);
}

bool Transliterator::is_learnt(const std::string &word) {
    open_learnings_when_ready();
    return handle_ && has_learnings_ && tesro_is_known_word(handle_, word.c_str()) == 1;
}

bool Transliterator::forget(const std::string &word) {
    if (!learner_ || !is_learnt(word)) return false;
    learner_->forget(word);
    return true;
}

// The learning thread creates the suggestions file at the first commit;
// from then on lookups read it too.
void Transliterator::open_learnings_when_ready() {
    if (has_learnings_ || !handle_ || !learner_ || !learner_->file_ready()) return;
    if (tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, learnings_path_.c_str()) == TESRO_SUCCESS) {
        has_learnings_ = true;
    } else {
        // Busy for a moment, most likely: the next lookup tries again.
        tesro_config(handle_, TESRO_CONFIG_SUGGESTIONS_FILE, static_cast<const char *>(nullptr));
    }
}

// Logs a failure with the library's last error. A failure that repeats (a
// broken file fails on every key) is logged once until another comes.
void Transliterator::log_failure(const std::string &what) {
    std::string text = what;
    if (handle_) {
        std::string reason = trimmed(tesro_get_last_error(handle_));
        if (!reason.empty()) text += ": " + reason;
    }
    if (text == last_logged_failure_) return;
    last_logged_failure_ = text;
    g_warning("tesro: %s", text.c_str());
}

}  // namespace tesro_ibus
