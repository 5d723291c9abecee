// The engine's settings file: reading every key, reporting what it cannot
// take, and rewriting one key in place the way the panel menu saves it.
#include "settings.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tesro_ibus {
namespace {

// Feeds settings text held in memory to read_settings and checks the Settings that come out, so
// these tests need no file on disk. The helper starts from a default-built Settings, which is why
// a key that is missing or refused keeps its default. Problems reach the caller only when a
// pointer is passed. The last test covers saving, where with_setting turns the old text into the
// new.
Settings read(const std::string &text, std::vector<std::string> *problems = nullptr) {
    std::istringstream input(text);
    Settings settings;
    std::vector<std::string> found;
    read_settings(input, settings, found);
    if (problems) *problems = found;
    return settings;
}

TEST(IbusSettings, EveryKeyIsRead) {
    Settings settings = read(
        "# mine\n learn = off\nPreedit = Latin\ncommit_on_focus_out = no\npage_size = 5\n"
        "orientation = horizontal\ndigits = native\n");
    EXPECT_FALSE(settings.learn);
    EXPECT_EQ(settings.preedit, PreeditStyle::Latin);
    EXPECT_FALSE(settings.commit_on_focus_out);
    EXPECT_EQ(settings.page_size, 5u);
    EXPECT_EQ(settings.orientation, Orientation::Horizontal);
    EXPECT_TRUE(settings.native_digits);
}

TEST(IbusSettings, DefaultsWhenTheFileIsEmpty) {
    Settings settings = read("");
    EXPECT_TRUE(settings.learn);
    EXPECT_EQ(settings.preedit, PreeditStyle::Script);
    EXPECT_TRUE(settings.commit_on_focus_out);
    EXPECT_EQ(settings.page_size, kMaxPageSize);
    EXPECT_EQ(settings.orientation, Orientation::System);
    EXPECT_FALSE(settings.native_digits);
}

TEST(IbusSettings, ValuesItCannotTakeAreReportedAndLeaveTheDefault) {
    std::vector<std::string> problems;
    // The five lines give one problem each, in line order, so a bad line does not stop the
    // reading. 0 and 10 sit just outside the accepted range.
    Settings settings = read("page_size = 0\npage_size = 10\npreedit = both\nlearn = maybe\nsize 5\n", &problems);
    EXPECT_EQ(settings.page_size, kMaxPageSize);
    EXPECT_EQ(settings.preedit, PreeditStyle::Script);
    EXPECT_TRUE(settings.learn);
    ASSERT_EQ(problems.size(), 5u);
    EXPECT_EQ(problems[0], "line 1: 'page_size' must be a number from 1 to 9, not '0'");
    EXPECT_EQ(problems[2], "line 3: 'preedit' must be script or latin, not 'both'");
    EXPECT_EQ(problems[4], "line 5: expected 'key = value'");
}

TEST(IbusSettings, SavingOneKeyRewritesOnlyItsLine) {
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"", "learn = false\n"},
        {"# learn = true\ncolour = blue", "# learn = true\ncolour = blue\nlearn = false\n"},
        {"a = 1\n  Learn=yes\nb = 2\nlearn = on\n", "a = 1\nlearn = false\nb = 2\n"},
    };
    // A commented-out key does not count as the setting, and a last line without a newline gets
    // one before the key is appended. In the third case the first match is replaced, indentation
    // and capital included, and the later duplicate is dropped.
    for (const Case &c : cases) EXPECT_EQ(with_setting(c.text, "learn", "false"), c.expected) << c.text;
}

}  // namespace
}  // namespace tesro_ibus
