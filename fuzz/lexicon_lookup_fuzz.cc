// The installed lexicon: a small lexicon file is written once, then
//  - mode 0 looks any bytes up in it, and checks that the candidates are at
//    most the limit, are words of the lexicon, cost a finite amount within
//    the most a match may cost, and come in the promised order;
//  - mode 1 damages bytes of the file's own tables (postings, records,
//    pieces: what the reader checks itself, not the tries, whose library
//    trusts its data), mends the checksum so the damage gets past it, and
//    opens and looks up in the result, which must never read out of bounds.
#include <cmath>
#include <fstream>
#include <memory>
#include <set>

#include "fuzz_support.h"
#include "lexicon/lexicon.h"

namespace fuzz_lexicon_lookup {

using namespace tesro_fuzz;
using tesro::lexicon::FileHeader;
using tesro::lexicon::Lexicon;
using tesro::lexicon::Match;
using tesro::lexicon::Unit;

struct Word {
    const char *text;
    double count;
    std::vector<Unit> pieces;
};

const std::vector<Word> &words() {
    static const std::vector<Word> list = {
        {"കുട്ടി", 900, {{{"ku", 0}, {"koo", 3}}, {{"tti", 0}, {"ti", 2}}}},
        {"കുട്ടികൾ", 300, {{{"ku", 0}}, {{"tti", 0}, {"ti", 2}}, {{"kal", 0}, {"kaL", 1}}}},
        {"കൂട്ടി", 500, {{{"koo", 0}, {"ku", 1.5f}}, {{"tti", 0}}}},
        {"തല", 400, {{{"tha", 0}, {"ta", 1.5f}}, {{"la", 0}}}},
        {"താള", 80, {{{"thaa", 0}, {"tha", 2}}, {{"La", 0}, {"la", 1}}}},
        {"മഴ", 700, {{{"ma", 0}}, {{"zha", 0}, {"za", 1}}}},
        {"ഞാൻ", 2000, {{{"nj", 0}, {"nja", 1}}, {{"aan", 0}, {"an", 1.5f}}}},
        {"സിനിമ", 150, {{{"si", 0}, {"ci", 2}}, {{"ni", 0}}, {{"ma", 0}}}},
    };
    return list;
}

// The lexicon file's bytes, written once.
const std::string &lexicon_bytes() {
    static const std::string bytes = [] {
        tesro::lexicon::LexiconWriter writer("fuzz-unicode");
        for (const Word &word : words()) writer.add_word(word.text, word.count, word.pieces);
        writer.add_spelling("cinema", "സിനിമ", 1.0f);
        std::string path = scratch().file("fixture.lexicon");
        std::string error;
        if (!writer.write(path, &error)) {
            std::fprintf(stderr, "cannot write the fixture lexicon: %s\n", error.c_str());
            std::abort();
        }
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

const Lexicon &fixture() {
    static const std::unique_ptr<Lexicon> lexicon = [] {
        lexicon_bytes();
        std::string error;
        std::unique_ptr<Lexicon> opened = Lexicon::open(scratch().file("fixture.lexicon"), &error);
        if (!opened) {
            std::fprintf(stderr, "cannot open the fixture lexicon: %s\n", error.c_str());
            std::abort();
        }
        return opened;
    }();
    return *lexicon;
}

void check_lookup(const std::string &typed, size_t limit) {
    static const std::set<std::string> known = [] {
        std::set<std::string> texts;
        for (const Word &word : words()) texts.insert(word.text);
        return texts;
    }();
    const std::vector<Match> matches = fixture().lookup(typed, limit);
    FUZZ_CHECK(matches.size() <= limit);
    auto whole_and_good = [](const Match &match) {
        return match.complete && match.spelling_bits <= Lexicon::kGoodSpellingBits;
    };
    for (size_t i = 0; i < matches.size(); ++i) {
        const Match &match = matches[i];
        FUZZ_CHECK(known.count(match.text) == 1);
        FUZZ_CHECK(std::isfinite(match.bits()));
        FUZZ_CHECK(match.spelling_bits >= 0 && match.spelling_bits <= Lexicon::kMaxSpellingBits);
        if (i == 0) continue;
        const Match &before = matches[i - 1];
        // Words typed whole at a good cost first, then by cost.
        FUZZ_CHECK(whole_and_good(before) || !whole_and_good(match));
        if (whole_and_good(before) == whole_and_good(match)) FUZZ_CHECK(before.bits() <= match.bits());
        FUZZ_CHECK(before.text != match.text);
    }
    // The same answer again (the second one from the lexicon's memo).
    const std::vector<Match> again = fixture().lookup(typed, limit);
    FUZZ_CHECK(again.size() == matches.size());
}

void damage_and_open(ByteReader &in) {
    std::string bytes = lexicon_bytes();
    FileHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    const int section = tesro::lexicon::kPostings + in.pick(3);
    const size_t begin = static_cast<size_t>(header.sections[section][0]);
    const size_t size = static_cast<size_t>(header.sections[section][1]);
    const int changes = 1 + in.pick(8);
    for (int i = 0; i < changes && size > 0; ++i) {
        const size_t at = begin + static_cast<size_t>(static_cast<uint32_t>(in.integer())) % size;
        bytes[at] = static_cast<char>(in.byte());
    }
    header.checksum = tesro::lexicon::file_checksum(reinterpret_cast<const uint8_t *>(bytes.data()) + sizeof header,
                                                    bytes.size() - sizeof header);
    std::memcpy(&bytes[0], &header, sizeof header);
    const std::string path = scratch().file("damaged.lexicon");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string error;
    std::unique_ptr<Lexicon> lexicon = Lexicon::open(path, &error);
    if (!lexicon) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    for (const char *typed : {"k", "kutti", "kuttikal", "thaala", "njan", "cinema", "kitti", "mazha"}) {
        for (const Match &match : lexicon->lookup(typed, 8)) FUZZ_CHECK(std::isfinite(match.bits()));
    }
}

}  // namespace fuzz_lexicon_lookup

TESRO_FUZZ_ENTRY(lexicon_lookup) {
    using namespace fuzz_lexicon_lookup;
    tesro_fuzz::ByteReader in(data, size);
    if (in.pick(2) == 0) {
        const size_t limit = static_cast<size_t>(in.pick(12));
        check_lookup(in.rest(), limit);
    } else {
        damage_and_open(in);
    }
    return 0;
}
