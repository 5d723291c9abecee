// The commands that work on a few words at a time, and the scheme listing.
#include <dirent.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "session.h"

namespace tesro_cli {
namespace {

// Holds its own copy of the text, so the candidates of several inputs can be kept side by side
// while later calls on the handle reuse the library's storage.
struct Candidate {
    std::string text;
    int confidence;
};

// Copies the pooled result out at once: the next library call on the handle
// invalidates it.
std::vector<Candidate> transliterate(const Session &session, const std::string &input) {
    varray *words = nullptr;
    if (tesro_transliterate(session.get(), input.c_str(), &words) != TESRO_SUCCESS)
        throw CommandError("cannot transliterate '" + input + "': " + session.handle.last_error());
    std::vector<Candidate> candidates;
    // A null array counts as no candidates: the caller gets an empty vector, and only a failed
    // status throws.
    int count = words ? varray_length(words) : 0;
    for (int index = 0; index < count; ++index) {
        auto *word = static_cast<vword *>(varray_get(words, index));
        // An entry without text keeps its place and confidence but holds an empty string, since a
        // std::string must not be built from a null pointer.
        candidates.push_back({word->text ? word->text : "", word->confidence});
    }
    return candidates;
}

// Converts one input on the session's handle. A failed status throws with the library's message,
// while success with a null output gives an empty string, so the caller still has one result per
// input.
std::string reverse_transliterate(const Session &session, const std::string &input) {
    char *output = nullptr;
    if (tesro_reverse_transliterate(session.get(), input.c_str(), &output) != TESRO_SUCCESS)
        throw CommandError("cannot reverse '" + input + "': " + session.handle.last_error());
    return output ? output : "";
}

// Prints a JSON array of objects, one per item, built by `object`.
template <typename Items, typename Build>
void write_json_array(const Items &items, Build object) {
    // The comma goes out before each item except the first, so no items give [] and two give
    // [a,b]. Each object is written as soon as it is built, so `object` has to return complete
    // JSON text.
    write_out("[");
    bool first = true;
    for (const auto &item : items) {
        if (!first) write_out(",");
        first = false;
        write_out(object(item));
    }
    write_line("]");
}

// Runs `action` on every argument; reports each failure and goes on.
// Returns the exit status: failure if any argument failed.
template <typename Action>
int for_each_word(const Invocation &invocation, const char *verb, Action action) {
    // The suggestions-file mode comes from the command's own table entry, so learn and forget can
    // share this code. The command must be in the table, as the lookup result is used directly.
    // One session serves all the words.
    Session session = open_session(invocation.options, find_command(invocation.command)->learnings);
    struct Outcome {
        std::string word;
        std::string error;
    };
    std::vector<Outcome> outcomes;
    for (const std::string &word : invocation.arguments) {
        // An action returns the error text, and empty text means success. An action that fails
        // must therefore never return an empty string, or its word would be counted as done.
        std::string error = action(session, word);
        if (!error.empty()) report_error(std::string("cannot ") + verb + " '" + word + "': " + error);
        outcomes.push_back({word, error});
    }
    bool failed = false;
    // One error is enough and later successes do not clear it: errors "", "x", "" leave `failed`
    // true. An empty argument list leaves it false.
    for (const Outcome &outcome : outcomes) failed = failed || !outcome.error.empty();
    if (invocation.options.json) {
        write_json_array(outcomes, [](const Outcome &outcome) {
            std::string object = "{\"word\":" + json_string(outcome.word) +
                                 ",\"ok\":" + (outcome.error.empty() ? "true" : "false");
            if (!outcome.error.empty()) object += ",\"error\":" + json_string(outcome.error);
            return object + "}";
        });
    }
    return failed ? kExitFailure : kExitSuccess;
}

// Turns a library status into the error text for_each_word expects. The session's last_error gives
// "unknown error" when the library has no message, so a failure never looks like a success.
std::string status_error(const Session &session, int status) {
    return status == TESRO_SUCCESS ? std::string() : session.handle.last_error();
}

const char *text_or_empty(const char *text) { return text ? text : ""; }

// Tells whether a directory has an entry whose name ends in ".tsf". A directory that cannot be
// opened counts as having none, and the unique_ptr closes the listing on the early return too.
bool has_scheme_files(const std::string &dir) {
    std::unique_ptr<DIR, int (*)(DIR *)> listing(opendir(dir.c_str()), closedir);
    if (!listing) return false;
    while (const dirent *entry = readdir(listing.get())) {
        std::string name = entry->d_name;
        // At least one character must come before the suffix: "a.tsf" has 5 and is compared from
        // offset 1, while a bare ".tsf" has 4 and is passed over.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tsf") == 0) return true;
    }
    return false;
}

}  // namespace

int run_translit(const Invocation &invocation) {
    Session session = open_session(invocation.options, LearningsUse::IfPresent);
    struct Result {
        std::string input;
        std::vector<Candidate> candidates;
    };
    // All inputs are converted before anything is printed, so a failure on a later one throws
    // without leaving partial output.
    std::vector<Result> results;
    for (const std::string &input : invocation.arguments)
        results.push_back({input, transliterate(session, input)});

    if (invocation.options.json) {
        write_json_array(results, [](const Result &result) {
            std::string object = "{\"input\":" + json_string(result.input) + ",\"candidates\":[";
            for (std::size_t index = 0; index < result.candidates.size(); ++index) {
                if (index) object += ",";
                object += "{\"text\":" + json_string(result.candidates[index].text) +
                          ",\"confidence\":" + std::to_string(result.candidates[index].confidence) + "}";
            }
            return object + "]}";
        });
        return kExitSuccess;
    }
    // With several inputs each line starts with its input and a tab, to show which one a candidate
    // belongs to. An input without candidates prints no line here, while the JSON form keeps it
    // with an empty array.
    bool prefixed = results.size() > 1;
    for (const Result &result : results) {
        for (const Candidate &candidate : result.candidates) {
            if (prefixed) {
                write_out(result.input);
                write_out("\t");
            }
            write_line(candidate.text);
        }
    }
    return kExitSuccess;
}

int run_reverse(const Invocation &invocation) {
    Session session = open_session(invocation.options, LearningsUse::Unused);
    std::vector<std::pair<std::string, std::string>> results;
    for (const std::string &input : invocation.arguments)
        results.emplace_back(input, reverse_transliterate(session, input));
    if (invocation.options.json) {
        write_json_array(results, [](const auto &result) {
            return "{\"input\":" + json_string(result.first) + ",\"output\":" + json_string(result.second) + "}";
        });
    } else {
        // Results come out in argument order without their input. An empty result still takes a
        // line, so the third line belongs to the third argument.
        for (const auto &result : results) write_line(result.second);
    }
    return kExitSuccess;
}

int run_learn(const Invocation &invocation) {
    return for_each_word(invocation, "learn", [](const Session &session, const std::string &word) {
        // The library call is an argument of status_error, so it has finished before the handle's
        // error text is read.
        return status_error(session, tesro_learn(session.get(), word.c_str()));
    });
}

int run_train(const Invocation &invocation) {
    Session session = open_session(invocation.options, LearningsUse::Required);
    // The pattern comes first and the word second; both must be present, as the count is not
    // checked here.
    const std::string &pattern = invocation.arguments[0];
    const std::string &word = invocation.arguments[1];
    if (tesro_train(session.get(), pattern.c_str(), word.c_str()) != TESRO_SUCCESS)
        throw CommandError("cannot train '" + pattern + "' as '" + word + "': " + session.handle.last_error());
    if (invocation.options.json)
        write_line("{\"pattern\":" + json_string(pattern) + ",\"word\":" + json_string(word) + ",\"ok\":true}");
    return kExitSuccess;
}

int run_forget(const Invocation &invocation) {
    return for_each_word(invocation, "forget", [](const Session &session, const std::string &word) {
        // Deleting an unknown word succeeds in the library; for a user it is
        // most likely a typo, so say so.
        if (!tesro_is_known_word(session.get(), word.c_str())) return std::string("not a learned word");
        return status_error(session, tesro_delete_word(session.get(), word.c_str()));
    });
}

int run_known(const Invocation &invocation) {
    Session session = open_session(invocation.options, LearningsUse::Required);
    const std::string &word = invocation.arguments[0];
    // Only a result of exactly 1 counts as known; any other value is reported as unknown.
    bool known = tesro_is_known_word(session.get(), word.c_str()) == 1;
    if (invocation.options.json) {
        write_line("{\"word\":" + json_string(word) + ",\"known\":" + (known ? "true" : "false") + "}");
    } else {
        write_line(known ? "known" : "unknown");
    }
    // The exit status carries the answer too, so a script can test it without reading the output;
    // an unknown word gives the failure status with no error message.
    return known ? kExitSuccess : kExitFailure;
}

int run_compact(const Invocation &invocation) {
    Session session = open_session(invocation.options, LearningsUse::Required);
    if (tesro_compact_learnings_file(session.get()) != TESRO_SUCCESS)
        throw CommandError("cannot compact '" + session.learnings_path + "': " + session.handle.last_error());
    if (invocation.options.json) write_line("{\"file\":" + json_string(session.learnings_path) + ",\"ok\":true}");
    return kExitSuccess;
}

int run_schemes(const Invocation &invocation) {
    // The bundled schemes, when there are any, are what this tool uses by
    // default, so those are the ones to list; otherwise the library's own
    // scheme directories.
    const std::string &chosen = invocation.options.scheme_dir;
    if (!chosen.empty()) {
        // A directory the user names is only checked for existence, not for scheme files, and it
        // replaces the bundled search entirely.
        if (!is_directory(chosen)) throw CommandError("the scheme directory '" + chosen + "' does not exist");
        tesro_set_symbols_dir(chosen.c_str());
    } else {
        // The first directory holding scheme files wins, so the build tree's goes before the
        // installed one. When none has any, no directory is set.
        for (const std::string &dir : bundled_scheme_dirs()) {
            if (has_scheme_files(dir)) {
                tesro_set_symbols_dir(dir.c_str());
                break;
            }
        }
    }

    // Pairs a handle with the details fetched through it. The handle is owned and the details are
    // a plain pointer that is not freed here, so both stay together until the output is written.
    struct Listed {
        Handle handle;
        scheme_details *details = nullptr;
    };
    std::vector<Listed> schemes;
    // The array is freed without an element function because each handle in it is taken over by a
    // Handle below, which destroys it. Destroying the elements here as well would free them twice.
    std::unique_ptr<varray, void (*)(varray *)> handles(tesro_get_all_handles(),
                                                         [](varray *array) { varray_free(array, nullptr); });
    int count = handles ? varray_length(handles.get()) : 0;
    for (int index = 0; index < count; ++index) {
        Listed listed;
        listed.handle = Handle(static_cast<tesro_handle *>(varray_get(handles.get(), index)));
        // A scheme whose details cannot be read is still listed: its fields come out as null or
        // empty, its stability as unknown, and its empty identifier sorts it to the front.
        if (tesro_get_scheme_details(listed.handle.get(), &listed.details) != TESRO_SUCCESS)
            listed.details = nullptr;
        schemes.push_back(std::move(listed));
    }
    auto identifier = [](const Listed &listed) {
        return std::string(listed.details && listed.details->identifier ? listed.details->identifier : "");
    };
    // Schemes with equal identifiers stay in the order the library returned them.
    std::stable_sort(schemes.begin(), schemes.end(), [&](const Listed &left, const Listed &right) {
        return identifier(left) < identifier(right);
    });
    // In JSON an empty list is a valid answer and prints as []; only the text form treats it as an
    // error.
    if (schemes.empty() && !invocation.options.json)
        throw CommandError("no schemes found");

    auto stable_text = [](const scheme_details *details) {
        // The flag has three states: negative means unknown, zero unstable and positive stable.
        // Missing details also count as unknown.
        if (!details || details->is_stable < 0) return "unknown";
        return details->is_stable ? "stable" : "unstable";
    };
    if (invocation.options.json) {
        write_json_array(schemes, [&](const Listed &listed) {
            const scheme_details *d = listed.details;
            // A missing field becomes JSON null, which keeps it distinct from one that is present
            // but empty.
            auto field = [](const char *text) { return text ? json_string(text) : std::string("null"); };
            return "{\"identifier\":" + field(d ? d->identifier : nullptr) +
                   ",\"display_name\":" + field(d ? d->display_name : nullptr) +
                   ",\"lang_code\":" + field(d ? d->lang_code : nullptr) +
                   ",\"author\":" + field(d ? d->author : nullptr) +
                   ",\"compiled_date\":" + field(d ? d->compiled_date : nullptr) +
                   ",\"stable\":" + (d && d->is_stable >= 0 ? (d->is_stable ? "true" : "false") : "null") +
                   ",\"file\":" + json_string(text_or_empty(tesro_get_scheme_file(listed.handle.get()))) + "}";
        });
        return kExitSuccess;
    }
    for (const Listed &listed : schemes) {
        const scheme_details *d = listed.details;
        std::string line;
        // These three fields are each followed by a tab and the last three are each preceded by
        // one, with the stability between them. Every row thus has seven columns and six tabs,
        // even when fields are missing.
        for (const char *field : {d ? d->identifier : nullptr, d ? d->display_name : nullptr,
                                  d ? d->lang_code : nullptr}) {
            line += text_or_empty(field);
            line += "\t";
        }
        line += stable_text(d);
        for (const char *field : {d ? d->compiled_date : nullptr, d ? d->author : nullptr,
                                  tesro_get_scheme_file(listed.handle.get())}) {
            line += "\t";
            line += text_or_empty(field);
        }
        write_line(line);
    }
    return kExitSuccess;
}

}  // namespace tesro_cli
