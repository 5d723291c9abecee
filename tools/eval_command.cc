// Measuring a scheme and a lexicon: `eval` scores the candidates against
// pairs of Latin input and expected word, `roundtrip` checks that reversing a
// word and typing the result back gives the word again.
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "session.h"

namespace tesro_cli {
namespace {

// How many candidates count for top-5.
constexpr std::size_t kTopCandidates = 5;

// Chillu letters written the old way, consonant + virama + zero width joiner,
// and the atomic letters that replace them.
struct ChilluSpelling {
    std::string_view old_form;
    std::string_view atomic;
};
constexpr ChilluSpelling kChillus[] = {
    {"\u0D28\u0D4D\u200D", "\u0D7B"},  // n
    {"\u0D23\u0D4D\u200D", "\u0D7A"},  // nn
    {"\u0D32\u0D4D\u200D", "\u0D7D"},  // l
    {"\u0D33\u0D4D\u200D", "\u0D7E"},  // ll
    {"\u0D30\u0D4D\u200D", "\u0D7C"},  // rr
    {"\u0D15\u0D4D\u200D", "\u0D7F"},  // k
};

// Unicode NFC through ICU. Text that ICU refuses (not UTF-8) is returned as
// it came, so it simply compares unequal to well-formed text.
std::string to_nfc(const std::string &text) {
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&error);
    if (U_FAILURE(error)) throw CommandError(std::string("cannot load Unicode normalisation: ") + u_errorName(error));

    int32_t wide_length = 0;
    u_strFromUTF8(nullptr, 0, &wide_length, text.data(), static_cast<int32_t>(text.size()), &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return text;
    error = U_ZERO_ERROR;
    std::u16string wide(static_cast<std::size_t>(wide_length), u'\0');
    u_strFromUTF8(wide.data(), wide_length, nullptr, text.data(), static_cast<int32_t>(text.size()), &error);
    if (U_FAILURE(error)) return text;

    // NFC never grows Malayalam text; the factor covers other scripts.
    std::u16string normal(wide.size() * 3 + 1, u'\0');
    int32_t normal_length = unorm2_normalize(nfc, wide.data(), wide_length, normal.data(),
                                             static_cast<int32_t>(normal.size()), &error);
    if (U_FAILURE(error)) return text;

    int32_t utf8_length = 0;
    u_strToUTF8(nullptr, 0, &utf8_length, normal.data(), normal_length, &error);
    if (error != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(error)) return text;
    error = U_ZERO_ERROR;
    std::string result(static_cast<std::size_t>(utf8_length), '\0');
    u_strToUTF8(result.data(), utf8_length, nullptr, normal.data(), normal_length, &error);
    return U_FAILURE(error) ? text : result;
}

void replace_all(std::string &text, std::string_view from, std::string_view to) {
    std::string::size_type position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
    }
}

// The form in which words are compared: NFC with atomic chillus, so that the
// two ways of writing the same word count as one, and without a non-joiner
// at either end, where it joins nothing (the virama renders one after
// itself, and learning drops it).
std::string comparable(const std::string &word) {
    constexpr std::string_view kNonJoiner = "\u200C";
    std::string text = to_nfc(word);
    for (const ChilluSpelling &chillu : kChillus) replace_all(text, chillu.old_form, chillu.atomic);
    while (text.size() >= kNonJoiner.size() && text.compare(0, kNonJoiner.size(), kNonJoiner) == 0)
        text.erase(0, kNonJoiner.size());
    while (text.size() >= kNonJoiner.size() &&
           text.compare(text.size() - kNonJoiner.size(), kNonJoiner.size(), kNonJoiner) == 0)
        text.erase(text.size() - kNonJoiner.size());
    return text;
}

std::vector<std::string> split(const std::string &line, char separator) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    while (true) {
        std::string::size_type end = line.find(separator, start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string::npos) return fields;
        start = end + 1;
    }
}

// Reads the lines of a file that carry data: without a line end or carriage
// return, skipping empty lines and comments. Each comes with its line number.
struct Line {
    long number;
    std::string text;
};

std::vector<Line> read_data_lines(const std::string &path, int limit) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw CommandError("cannot open '" + path + "' for reading");
    std::vector<Line> lines;
    std::string text;
    long number = 0;
    while ((limit == 0 || static_cast<int>(lines.size()) < limit) && std::getline(file, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty() || text[0] == '#') continue;
        lines.push_back({number, text});
    }
    if (file.bad()) throw CommandError("cannot read '" + path + "'");
    return lines;
}

std::vector<std::string> candidates_for(const Session &session, const std::string &input) {
    varray *words = nullptr;
    if (tesro_transliterate(session.get(), input.c_str(), &words) != TESRO_SUCCESS)
        throw CommandError("cannot transliterate '" + input + "': " + session.handle.last_error());
    std::vector<std::string> texts;
    int count = words ? varray_length(words) : 0;
    for (int index = 0; index < count; ++index) {
        auto *word = static_cast<vword *>(varray_get(words, index));
        texts.push_back(word->text ? word->text : "");
    }
    return texts;
}

std::string share_text(long part, long whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", whole > 0 ? static_cast<double>(part) / whole : 0.0);
    return text;
}

std::string joined(const std::vector<std::string> &texts, std::size_t most) {
    std::string out;
    for (std::size_t index = 0; index < texts.size() && index < most; ++index) {
        if (index) out += ' ';
        out += texts[index];
    }
    return out;
}

// One evaluated pair. rank is the 0-based place of the expected word among
// the candidates, or -1 when it is not among them.
struct Pair {
    std::string latin;
    std::string expected;
    std::vector<std::string> candidates;
    int rank = -1;
    bool learned = false;
};

Pair parse_pair(const std::string &path, const Line &line) {
    // <TAB>LATIN<TAB>WORD; a line without the leading tab is taken too.
    std::vector<std::string> fields = split(line.text, '\t');
    if (fields.size() == 3 && fields[0].empty()) fields.erase(fields.begin());
    if (fields.size() != 2 || fields[0].empty() || fields[1].empty())
        throw CommandError(path + ":" + std::to_string(line.number) + ": expected <TAB>LATIN<TAB>WORD");
    Pair pair;
    pair.latin = fields[0];
    pair.expected = comparable(fields[1]);
    return pair;
}

void evaluate(const Session &session, Pair &pair) {
    std::vector<std::string> candidates = candidates_for(session, pair.latin);
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        std::string candidate = comparable(candidates[index]);
        if (pair.rank < 0 && candidate == pair.expected) pair.rank = static_cast<int>(index);
        pair.candidates.push_back(std::move(candidate));
    }
    // Asked after the candidates were copied: the lookup recycles the pools.
    pair.learned = session.has_learnings() && tesro_is_known_word(session.get(), pair.expected.c_str()) == 1;
}

void write_eval_misses(const std::vector<Pair> &pairs, bool has_learnings) {
    write_line("# latin\texpected\trank\tlexicon\tcandidates");
    for (const Pair &pair : pairs) {
        if (pair.rank == 0) continue;
        std::string rank = pair.rank < 0 ? "-" : std::to_string(pair.rank + 1);
        std::string lexicon = !has_learnings ? "-" : pair.learned ? "learned" : "unlearned";
        write_line(pair.latin + "\t" + pair.expected + "\t" + rank + "\t" + lexicon + "\t" +
                   joined(pair.candidates, kTopCandidates));
    }
}

std::string eval_misses_json(const std::vector<Pair> &pairs, bool has_learnings) {
    std::string out = ",\"misses\":[";
    bool first = true;
    for (const Pair &pair : pairs) {
        if (pair.rank == 0) continue;
        if (!first) out += ",";
        first = false;
        out += "{\"latin\":" + json_string(pair.latin) + ",\"expected\":" + json_string(pair.expected) +
               ",\"rank\":" + (pair.rank < 0 ? "null" : std::to_string(pair.rank + 1)) +
               ",\"learned\":" + (!has_learnings ? "null" : pair.learned ? "true" : "false") +
               ",\"candidates\":[";
        for (std::size_t index = 0; index < pair.candidates.size() && index < kTopCandidates; ++index)
            out += (index ? "," : "") + json_string(pair.candidates[index]);
        out += "]}";
    }
    return out + "]";
}

// One checked word of the round trip.
struct Trip {
    std::string word;
    std::string latin;
    std::string back;
};

}  // namespace

int run_eval(const Invocation &invocation) {
    const Options &options = invocation.options;
    const std::string &path = invocation.arguments.front();
    std::vector<Line> lines = read_data_lines(path, options.limit);
    std::vector<Pair> pairs;
    for (const Line &line : lines) pairs.push_back(parse_pair(path, line));

    Session session = open_session(options, LearningsUse::IfPresent);
    long top1 = 0, top5 = 0, unlearned = 0;
    for (Pair &pair : pairs) {
        evaluate(session, pair);
        top1 += pair.rank == 0;
        top5 += pair.rank >= 0 && pair.rank < static_cast<int>(kTopCandidates);
        unlearned += !pair.learned;
    }
    long n = static_cast<long>(pairs.size());
    bool has_learnings = session.has_learnings();

    if (options.json) {
        std::string out = "{\"file\":" + json_string(path) + ",\"pairs\":" + std::to_string(n) +
                          ",\"top1\":" + share_text(top1, n) + ",\"top1_count\":" + std::to_string(top1) +
                          ",\"top5\":" + share_text(top5, n) + ",\"top5_count\":" + std::to_string(top5) +
                          ",\"unlearned\":" + (has_learnings ? share_text(unlearned, n) : "null") +
                          ",\"unlearned_count\":" + (has_learnings ? std::to_string(unlearned) : "null");
        if (options.misses) out += eval_misses_json(pairs, has_learnings);
        write_line(out + "}");
        return kExitSuccess;
    }
    if (options.misses) write_eval_misses(pairs, has_learnings);
    write_line("pairs\t" + std::to_string(n));
    write_line("top-1\t" + share_text(top1, n) + "\t" + std::to_string(top1));
    write_line("top-5\t" + share_text(top5, n) + "\t" + std::to_string(top5));
    if (has_learnings) {
        write_line("unlearned\t" + share_text(unlearned, n) + "\t" + std::to_string(unlearned));
    } else {
        write_line("unlearned\t-\t(no suggestions file)");
    }
    return kExitSuccess;
}

int run_roundtrip(const Invocation &invocation) {
    const Options &options = invocation.options;
    const std::string &path = invocation.arguments.front();
    std::vector<Line> lines = read_data_lines(path, options.limit);

    // The scheme alone: learned words must not stand in for the default word.
    Session session = open_session(options, LearningsUse::Unused);
    std::vector<Trip> misses;
    long words = 0;
    for (const Line &line : lines) {
        // A corpus line may carry a count after the word.
        std::string word = comparable(split(line.text, ' ').front());
        if (word.empty()) continue;
        ++words;
        char *latin = nullptr;
        if (tesro_reverse_transliterate(session.get(), word.c_str(), &latin) != TESRO_SUCCESS)
            throw CommandError("cannot reverse '" + word + "': " + session.handle.last_error());
        Trip trip{word, latin ? latin : "", ""};
        std::vector<std::string> candidates = candidates_for(session, trip.latin);
        trip.back = candidates.empty() ? "" : comparable(candidates.front());
        if (trip.back != word) misses.push_back(std::move(trip));
    }
    long kept = words - static_cast<long>(misses.size());

    if (options.json) {
        std::string out = "{\"file\":" + json_string(path) + ",\"words\":" + std::to_string(words) +
                          ",\"round_trips\":" + share_text(kept, words) +
                          ",\"round_trips_count\":" + std::to_string(kept);
        if (options.misses) {
            out += ",\"misses\":[";
            for (std::size_t index = 0; index < misses.size(); ++index) {
                out += (index ? "," : "") + std::string("{\"word\":") + json_string(misses[index].word) +
                       ",\"latin\":" + json_string(misses[index].latin) +
                       ",\"back\":" + json_string(misses[index].back) + "}";
            }
            out += "]";
        }
        write_line(out + "}");
        return kExitSuccess;
    }
    if (options.misses) {
        write_line("# word\tlatin\tback");
        for (const Trip &trip : misses) write_line(trip.word + "\t" + trip.latin + "\t" + trip.back);
    }
    write_line("words\t" + std::to_string(words));
    write_line("round-trips\t" + share_text(kept, words) + "\t" + std::to_string(kept));
    return kExitSuccess;
}

}  // namespace tesro_cli
