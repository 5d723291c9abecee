/*
 * Exercises the life of a handle: opening it, the error text it keeps, the renderers it starts
 * with and its logging. The HandleInit tests call tesro_init directly to see how a failure comes
 * back through the output pointers, while the HandleTest fixture gives each test a new scheme in a
 * temporary directory and destroys the handle afterwards. Log callbacks receive only the message,
 * so what they see is collected in the global g_log, which SetUp clears before each test.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/handle.h"
#include "test_support.h"

using tesro::testing::TempDir;

namespace {

std::vector<std::string> g_log;
void record_log(const char *message) { g_log.emplace_back(message); }

class HandleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        handle_ = tesro::testing::open_scheme(dir_.file("scheme.tsf"));
        ASSERT_NE(handle_, nullptr);
    }
    // GoogleTest runs TearDown even when the assertion in SetUp failed, so this may pass a null
    // handle, which tesro_destroy accepts.
    void TearDown() override { tesro_destroy(handle_); }

    TempDir dir_;
    tesro_handle *handle_ = nullptr;
};

TEST(HandleInit, NullPathIsAnArgumentError) {
    // Both outputs start as non-null junk, so the null checks below prove that tesro_init clears
    // them even when it rejects the path.
    tesro_handle *handle = reinterpret_cast<tesro_handle *>(1);
    char *message = reinterpret_cast<char *>(1);
    EXPECT_EQ(tesro_init(nullptr, &handle, &message), TESRO_ARGS_ERROR);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(message, nullptr);
}

TEST(HandleInit, MissingDirectoryGivesStorageErrorAndMessage) {
    TempDir dir;
    tesro_handle *handle = nullptr;
    char *message = nullptr;
    std::string path = dir.file("no/such/dir/scheme.tsf");
    EXPECT_EQ(tesro_init(path.c_str(), &handle, &message), TESRO_STORAGE_ERROR);
    EXPECT_EQ(handle, nullptr);
    ASSERT_NE(message, nullptr);
    std::string text = message;
    // The message belongs to the caller and is released with free. It is copied first because the
    // checks below still need the text.
    free(message);
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test. The rest of the message is left open.
    EXPECT_EQ(text.rfind("Can't open " + path + ": ", 0), 0u) << text;
    EXPECT_EQ(text.back(), '\n');
}

TEST(HandleInit, FileThatIsNotADatabaseIsRefused) {
    TempDir dir;
    // SQLite does not read a file when it is opened, so these 4096 bytes of x are noticed only at
    // the first statement. That is why the message differs from the one for a missing directory.
    tesro::testing::write_file(dir.file("junk.tsf"), std::string(4096, 'x'));
    tesro_handle *handle = nullptr;
    char *message = nullptr;
    EXPECT_EQ(tesro_init(dir.file("junk.tsf").c_str(), &handle, &message), TESRO_STORAGE_ERROR);
    EXPECT_EQ(handle, nullptr);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message).rfind("Failed to initialize output file : ", 0), 0u) << message;
    free(message);
}

TEST_F(HandleTest, FreshHandleState) {
    EXPECT_STREQ(tesro_get_last_error(handle_), "");
    EXPECT_EQ(tesro_get_suggestions_file(handle_), nullptr);
    EXPECT_EQ(tesro_get_scheme_file(handle_), dir_.file("scheme.tsf"));
    tesro_info *info = nullptr;
    ASSERT_EQ(tesro_get_info(handle_, 0, &info), TESRO_SUCCESS);
    // Comparing two C string pointers with EXPECT_EQ compares addresses: the info record borrows
    // the handle's string. Freeing the record below therefore must not free the path.
    EXPECT_EQ(info->scheme_file, handle_->scheme_file);
    EXPECT_EQ(info->reserved, nullptr);
    EXPECT_EQ(info->tokens_allocated, 0);
    EXPECT_EQ(info->arrays_allocated, 0);
    free(info);
    EXPECT_EQ(tesro_get_info(handle_, 0, nullptr), TESRO_ARGS_ERROR);
    EXPECT_EQ(tesro_get_info(nullptr, 0, &info), TESRO_ARGS_ERROR);
}

TEST_F(HandleTest, BuiltinRendererIsRegisteredFirst) {
    varray *renderers = handle_->internal->renderers;
    const std::vector<std::string> builtin = {"ml-unicode", "hi-unicode", "mr-unicode", "gu-unicode",
                                              "bn-unicode", "or-unicode", "pa-unicode", "ta-unicode",
                                              "te-unicode", "kn-unicode"};
    ASSERT_EQ(varray_length(renderers), static_cast<int>(builtin.size()));
    for (size_t i = 0; i < builtin.size(); ++i)
        EXPECT_EQ(static_cast<renderer *>(varray_get(renderers, static_cast<int>(i)))->scheme_id, builtin[i]);
    // Registration appends to the list, so the ten built-in renderers keep their positions and the
    // length becomes 11.
    EXPECT_EQ(tesro_register_renderer(handle_, "other", nullptr, nullptr), TESRO_SUCCESS);
    EXPECT_EQ(varray_length(renderers), static_cast<int>(builtin.size()) + 1);
    EXPECT_EQ(tesro_register_renderer(nullptr, "other", nullptr, nullptr), TESRO_ARGS_ERROR);
}

TEST_F(HandleTest, LoggingLevels) {
    // Both values lie outside the two valid levels. A refused call must not install the callback
    // either, which the null check after the loop confirms.
    for (int bad : {0, 3}) {
        EXPECT_EQ(tesro_enable_logging(handle_, bad, record_log), TESRO_ERROR);
        EXPECT_STREQ(tesro_get_last_error(handle_),
                     "Incorrect log type. Valid values are TESRO_LOG_DEFAULT or TESRO_LOG_DEBUG");
    }
    EXPECT_EQ(handle_->internal->log_callback, nullptr);

    // At the default level "plain one" arrives and "debug 1" is discarded; at the debug level both
    // messages arrive. A null callback is accepted and switches logging off, so "dropped" is lost
    // and three entries remain.
    ASSERT_EQ(tesro_enable_logging(handle_, TESRO_LOG_DEFAULT, record_log), TESRO_SUCCESS);
    log_message(handle_, "plain %s", "one");
    log_debug(handle_, "debug %d", 1);
    ASSERT_EQ(tesro_enable_logging(handle_, TESRO_LOG_DEBUG, record_log), TESRO_SUCCESS);
    log_message(handle_, "plain %s", "two");
    log_debug(handle_, "debug %d", 2);
    ASSERT_EQ(tesro_enable_logging(handle_, TESRO_LOG_DEBUG, nullptr), TESRO_SUCCESS);
    log_message(handle_, "dropped");
    EXPECT_EQ(g_log, (std::vector<std::string>{"plain one", "plain two", "debug 2"}));
    EXPECT_EQ(tesro_enable_logging(nullptr, TESRO_LOG_DEFAULT, record_log), TESRO_ARGS_ERROR);
}

// A log callback that calls the library, which logs again (here once
// through the API and once with a message longer than the buffer): the
// message it was given stays intact, and the nested messages arrive too.
tesro_handle *g_reentered = nullptr;
// Counts nested callback runs. Only the outermost run calls the library again; without this the
// callback would recurse without end.
int g_depth = 0;
void reenter_and_record(const char *message) {
    // Copied before the nested calls, so that the comparison at the end can tell whether they
    // overwrote the buffer behind message.
    const std::string on_entry = message;
    if (g_depth++ == 0) {
        tesro_compact_learnings_file(g_reentered);
        log_message(g_reentered, "%s", std::string(500, 'x').c_str());
    }
    --g_depth;
    g_log.push_back(on_entry == message ? on_entry : "changed: " + std::string(message));
}

TEST_F(HandleTest, LogCallbackMayCallTheLibrary) {
    // The callback is not given a handle, so this must be set before the first message is logged.
    g_reentered = handle_;
    ASSERT_EQ(tesro_enable_logging(handle_, TESRO_LOG_DEFAULT, reenter_and_record), TESRO_SUCCESS);
    log_message(handle_, "outer %d", 1);
    log_message(handle_, "outer %d", 2);
    // The callback records its own message only after its nested calls return, so both nested
    // entries come before "outer 1" and again before "outer 2", six in all.
    const std::vector<std::string> nested = {"Compacting file", std::string(500, 'x')};
    std::vector<std::string> expected = nested;
    expected.push_back("outer 1");
    expected.insert(expected.end(), nested.begin(), nested.end());
    expected.push_back("outer 2");
    EXPECT_EQ(g_log, expected);
}

TEST_F(HandleTest, LastErrorIsReplacedNotAppended) {
    set_last_error(handle_, "first %d", 1);
    set_last_error(handle_, "second %s", "x");
    EXPECT_STREQ(tesro_get_last_error(handle_), "second x");
    // A null format clears the error to an empty string. Only a null handle makes the getter
    // return a null pointer.
    set_last_error(handle_, nullptr);
    EXPECT_STREQ(tesro_get_last_error(handle_), "");
    EXPECT_EQ(tesro_get_last_error(nullptr), nullptr);
}

TEST(HandleMisc, VersionAndNullDestroy) {
    EXPECT_STREQ(tesro_version(), "3.2.6");
    tesro_destroy(nullptr);
}

}  // namespace
