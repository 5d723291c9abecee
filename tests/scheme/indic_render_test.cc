// The bundled schemes of the other Indic scripts with their built-in
// renderers: what typing gives for the spellings whose rendering needs
// those rules. Runs on the scheme files the build compiled.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace tesro::testing {
namespace {

#define ZWNJ "\xE2\x80\x8C"

// One spelling and the text it must give; `why` names the rule at work and is printed when the
// case fails.
struct Typed {
    const char *input;
    const char *expected;
    const char *why;
};

// A handle on a copy of the built scheme `identifier`, used alone.
class BuiltScheme {
public:
    // ASSERT macros cannot be used in a constructor, so a missing file is recorded with
    // ADD_FAILURE and the constructor returns with a null handle. first() then answers with its
    // placeholder.
    explicit BuiltScheme(const std::string &identifier) {
        std::string built = std::string(TESRO_BINARY_DIR) + "/schemes/" + identifier + ".tsf";
        std::ifstream in(built, std::ios::binary);
        if (!in) {
            ADD_FAILURE() << built << " is missing: build the schemes first";
            return;
        }
        std::string copy = dir_.file(identifier + ".tsf");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the copy before open_scheme reads it.
        std::ofstream(copy, std::ios::binary) << in.rdbuf();
        handle_ = open_scheme(copy);
    }
    // This body runs before the members are destroyed, so the handle is closed while dir_ still
    // exists.
    ~BuiltScheme() { tesro_destroy(handle_); }
    // A copied object would hold the same handle and destroy it a second time.
    BuiltScheme(const BuiltScheme &) = delete;
    BuiltScheme &operator=(const BuiltScheme &) = delete;

    std::string first(const char *input) const {
        varray *result = nullptr;
        // The tests run left to right: a null handle is never passed on, and the result's length
        // is read only after success. Each failure gives the same placeholder, which then shows up
        // in the mismatch message.
        if (handle_ == nullptr || tesro_transliterate(handle_, input, &result) != TESRO_SUCCESS ||
            varray_length(result) == 0)
            return "<no candidate>";
        return static_cast<vword *>(varray_get(result, 0))->text;
    }

private:
    TempDir dir_;
    tesro_handle *handle_ = nullptr;
};

// One handle serves the whole table, so a result must not depend on the inputs typed before it.
// EXPECT_EQ lets the remaining cases run after a mismatch.
void expect_types(const char *identifier, const std::vector<Typed> &cases) {
    BuiltScheme scheme(identifier);
    for (const Typed &c : cases) EXPECT_EQ(scheme.first(c.input), c.expected) << identifier << " " << c.input << ": " << c.why;
}

// The nasal cases come in pairs: n before d and m before b become the anusvara, while m before t
// (सम्त) and n before b (अन्बन) stay letters with a virama. The nasal has to match the stop that
// follows.
TEST(IndicRenderTest, DevanagariWritesNoViramaOnALastConsonant) {
    expect_types("hi-unicode", {
        {"kamal", "कमल", "a final consonant needs no virama"},
        {"namaste", "नमस्ते", "a consonant before another takes the virama"},
        {"kram", "क्रम", "a consonant after a cluster's vowel joins nothing"},
        {"sattar", "सत्तर", "a doubled consonant, then a bare one after a vowel"},
        {"ksht", "क्ष्त", "a cluster of three"},
        {"ki", "कि", "a vowel sign after a consonant"},
        {"k~yaa", "क्या", "the typed virama form before a consonant"},
        {"gyaan", "ज्ञान", "gy is ज्ञ"},
        {"zindagi", "ज़िंदगि", "z is ज with nukta"},
        {"kaai", "काइ", "a vowel after a vowel sign is independent"},
        {"aau", "आउ", "a vowel after an independent vowel is independent"},
        {"hindi", "हिंदि", "n before a stop is the anusvara"},
        {"ambar", "अंबर", "m before a labial is the anusvara"},
        {"samta", "सम्त", "m before another stop keeps the virama"},
        {"anban", "अन्बन", "n before a labial keeps the virama"},
    });
    expect_types("mr-unicode", {{"kamal", "कमल", "Marathi shares the rules"}});
    expect_types("gu-unicode", {
        {"kamal", "કમલ", "a final consonant needs no virama"},
        {"namaste", "નમસ્તે", "a consonant before another takes the virama"},
    });
}

// The last two Bengali cases show a later token changing earlier output: "utxx" ends in ৎ, and one
// more "i" turns that into ত with the vowel sign.
TEST(IndicRenderTest, BengaliAndOdiaWriteYByPosition) {
    expect_types("bn-unicode", {
        {"amay", "অময়", "y after a vowel is য়"},
        {"yadi", "যদি", "y at the start is য"},
        {"kya", "ক্য", "y after a consonant is য-phala"},
        {"kamal", "কমল", "a final consonant needs no virama"},
        {"utxx", "উৎ", "txx is khanda ta"},
        {"utxxi", "উতি", "a vowel after khanda ta brings back ত"},
    });
    expect_types("or-unicode", {
        {"jaya", "ଜୟ", "y after a vowel is ୟ"},
        {"yadi", "ଯଦି", "y at the start is ଯ"},
        {"kya", "କ୍ୟ", "y after a consonant is ୟ in Odia"},
        {"kamal", "କମଲ", "a final consonant needs no virama"},
    });
}

// The nasal sign follows from the vowel before it, not from the pattern typed: "mx" gives the
// tippi in "kimx" but the bindi in "kaamx", and "mxxx" gives the bindi in "kaamxxx" but the tippi
// in "kamxxx".
TEST(IndicRenderTest, GurmukhiAddakTippiAndSubjoinedLetters) {
    expect_types("pa-unicode", {
        {"pakka", "ਪੱਕ", "a doubled consonant takes the addak"},
        {"channa", "ਚੰਨ", "a doubled n takes the tippi"},
        {"prem", "ਪ੍ਰੇਮ", "r after a consonant is subjoined"},
        {"shabd", "ਸ਼ਬਦ", "other consonants stand side by side"},
        {"panjaab", "ਪੰਜਾਬ", "n before a stop is the tippi"},
        {"kaamb", "ਕਾਂਬ", "m before a stop after a long vowel is the bindi"},
        {"insaan", "ਇਨਸਾਨ", "n before a fricative stays"},
        {"kimx", "ਕਿੰ", "the nasal after a short vowel is the tippi"},
        {"kaamx", "ਕਾਂ", "the nasal after a long vowel is the bindi"},
        {"kaamxxx", "ਕਾਂ", "the bindi even when the tippi was typed"},
        {"kamxxx", "ਕੰ", "the tippi after the inherent vowel"},
        {"kaai", "ਕਾਇ", "a vowel after a vowel sign is independent"},
    });
}

// "nandri" holds both forms of n: the first is ந because it starts the word, the second ன because
// it stands before "dr". In Telugu, "manam" ends in the anusvara, yet "amu" has the full letter మ,
// so a final m stays open to change until the next token is known.
TEST(IndicRenderTest, TamilNAndPulli) {
    expect_types("ta-unicode", {
        {"naan", "நான்", "n at the start is ந"},
        {"avan", "அவன்", "n elsewhere is ன"},
        {"nandri", "நன்றி", "ndr is ன்ற"},
        {"vandhu", "வந்து", "ndh is ந்த"},
        {"k~", "க்", "a typed pulli needs no non-joiner"},
        {"naai", "நாஇ", "a vowel after a vowel sign is independent"},
        {"gaandhi", "காந்தி", "g is க, no aspirates"},
    });
    // the southern scripts keep the default rules: a final consonant has its virama
    expect_types("te-unicode", {
        {"bas", "బస్", "a final consonant keeps its virama"},
        {"kaai", "కాఇ", "a vowel after a vowel sign is independent"},
        {"manam", "మనం", "a final m is the anusvara"},
        {"amma", "అమ్మ", "m before m keeps the virama"},
        {"ramya", "రమ్య", "m before y keeps the virama"},
        {"kambam", "కంబం", "m before a stop is the anusvara"},
        {"andaru", "అందరు", "n before a stop is the anusvara"},
        {"anna", "అన్న", "n before n keeps the virama"},
        {"amu", "అము", "a vowel after m brings the letter back"},
    });
    // "kollam" covers both m and l: the doubled l keeps its virama inside the word, while the
    // final m becomes the anusvara.
    expect_types("kn-unicode", {{"bas", "ಬಸ್", "a final consonant keeps its virama"},
                                {"kollam", "ಕೊಲ್ಲಂ", "a final m is the anusvara"},
                                {"bengaluru", "ಬೆಂಗಲುರು", "n before a stop is the anusvara"}});
}

}  // namespace
}  // namespace tesro::testing
