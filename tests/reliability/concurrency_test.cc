// Two processes on one suggestions file, as when a user types while a corpus
// is imported. The importer (a child process) holds its single long
// transaction open, paused on its last line; meanwhile this process reads
// (transliteration and lookups keep working and see only committed words) and
// writes: a writer with a short busy timeout gives up after that timeout
// with a clear message, one with the default timeout gives up after about
// five seconds, and one with a long timeout waits until the importer
// commits and then succeeds. At the end nothing either side committed is
// missing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "reliability_support.h"

namespace tesro::testing {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The importer's side of the two pipes: it says 'P' when paused on its last
// line and waits for any byte before going on.
struct Pause {
    int lines = 0;
    int total = 0;
    int to_parent = -1;
    int from_parent = -1;
};

void pause_on_last_line(tesro_handle *, const char *, int, void *user_data) {
    auto *pause = static_cast<Pause *>(user_data);
    if (++pause->lines != pause->total) return;
    char byte = 'P';
    if (write(pause->to_parent, &byte, 1) != 1) _exit(5);
    if (read(pause->from_parent, &byte, 1) != 1) _exit(6);
}

// A handle whose suggestions connection waits `timeout` (null: the default).
tesro_handle *open_with_timeout(const std::string &scheme, const std::string &store,
                                const char *timeout) {
    if (timeout != nullptr) setenv("TESRO_BUSY_TIMEOUT_MS", timeout, 1);
    else unsetenv("TESRO_BUSY_TIMEOUT_MS");
    tesro_handle *handle = open_store(scheme, store);
    unsetenv("TESRO_BUSY_TIMEOUT_MS");
    return handle;
}

struct Attempt {
    int status;
    double seconds;
    std::string message;
};

Attempt learn_timed(tesro_handle *handle, const std::string &word) {
    Clock::time_point start = Clock::now();
    int rc = tesro_learn(handle, word.c_str());
    return {rc, seconds_since(start), tesro_get_last_error(handle)};
}

TEST(Concurrency, ReadersWorkAndWritersWaitBoundedDuringACorpusImport) {
    TempDir dir;
    const std::string scheme = dir.file("ml.tsf"), store = dir.file("words.learnings");
    const std::string corpus = dir.file("corpus.txt");
    tesro_destroy(tesro_fuzz::make_fixture_scheme(scheme));

    std::vector<std::string> corpus_words = make_words(3000, 7);
    write_corpus(corpus, corpus_words);
    std::set<std::string> in_corpus(corpus_words.begin(), corpus_words.end());
    std::vector<std::string> own;
    for (const std::string &word : make_words(200, 8)) {
        if (in_corpus.count(word) == 0) own.push_back(word);
    }
    ASSERT_GE(own.size(), 8u);
    {
        tesro_handle *handle = open_store(scheme, store);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(tesro_learn(handle, own[0].c_str()), TESRO_SUCCESS) << tesro_get_last_error(handle);
        ASSERT_EQ(tesro_train(handle, "paattu", "പാട്ട്"), TESRO_SUCCESS) << tesro_get_last_error(handle);
        tesro_destroy(handle);
    }

    int to_parent[2], from_parent[2];
    ASSERT_EQ(pipe(to_parent), 0);
    ASSERT_EQ(pipe(from_parent), 0);
    std::fflush(nullptr);
    pid_t importer = fork();
    if (importer == 0) {
        close(to_parent[0]);
        close(from_parent[1]);
        alarm(120);
        tesro_handle *handle = open_store(scheme, store);
        if (handle == nullptr) _exit(2);
        Pause pause{0, static_cast<int>(corpus_words.size()), to_parent[1], from_parent[0]};
        tesro_learning_status status{};
        int rc = tesro_learn_from_file(handle, corpus.c_str(), &status, pause_on_last_line, &pause);
        if (rc != TESRO_SUCCESS || status.total_words != pause.total) _exit(3);
        // A commit that fails is not reported by the status; the last error
        // tells (it stays empty when the commit went through).
        if (std::string(tesro_get_last_error(handle)).find("Failed to execute") != std::string::npos)
            _exit(4);
        tesro_destroy(handle);
        _exit(0);
    }
    close(to_parent[1]);
    close(from_parent[0]);
    char byte = 0;
    ASSERT_EQ(read(to_parent[0], &byte, 1), 1) << "the importer never got to its last line";
    // From here on the importer holds the write lock of an open transaction.

    tesro_handle *reader = open_with_timeout(scheme, store, "100");
    ASSERT_NE(reader, nullptr);
    Clock::time_point start = Clock::now();
    for (int i = 0; i < 50; ++i) {
        varray *words = nullptr;
        ASSERT_EQ(tesro_transliterate(reader, "paattu", &words), TESRO_SUCCESS)
            << tesro_get_last_error(reader);
        ASSERT_GT(varray_length(words), 0);
        EXPECT_STREQ(static_cast<vword *>(varray_get(words, 0))->text, "പാട്ട്");
    }
    EXPECT_LT(seconds_since(start), 5.0) << "reads must not wait for the importer";
    EXPECT_EQ(tesro_is_known_word(reader, own[0].c_str()), 1);
    EXPECT_EQ(tesro_is_known_word(reader, corpus_words.front().c_str()), 0)
        << "uncommitted corpus words must not be visible";

    Attempt short_wait = learn_timed(reader, own[1]);
    EXPECT_EQ(short_wait.status, TESRO_ERROR);
    EXPECT_NE(short_wait.message.find("database is locked"), std::string::npos) << short_wait.message;
    EXPECT_GE(short_wait.seconds, 0.09);
    EXPECT_LT(short_wait.seconds, 3.0);
    EXPECT_TRUE(tesro_fuzz::no_open_transaction(reader));
    EXPECT_EQ(tesro_is_known_word(reader, own[1].c_str()), 0);
    EXPECT_EQ(tesro_train(reader, "kaakka", own[2].c_str()), TESRO_ERROR);
    EXPECT_TRUE(tesro_fuzz::no_open_transaction(reader));

    tesro_handle *default_writer = open_with_timeout(scheme, store, nullptr);
    ASSERT_NE(default_writer, nullptr);
    Attempt default_wait = learn_timed(default_writer, own[3]);
    EXPECT_EQ(default_wait.status, TESRO_ERROR);
    EXPECT_NE(default_wait.message.find("database is locked"), std::string::npos)
        << default_wait.message;
    EXPECT_GE(default_wait.seconds, 4.5);
    EXPECT_LT(default_wait.seconds, 15.0);
    EXPECT_TRUE(tesro_fuzz::no_open_transaction(default_writer));

    // Let the importer go on shortly after this writer has started waiting.
    tesro_handle *patient_writer = open_with_timeout(scheme, store, "60000");
    ASSERT_NE(patient_writer, nullptr);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        char go = 'G';
        if (write(from_parent[1], &go, 1) != 1) std::abort();
    });
    Attempt patient = learn_timed(patient_writer, own[4]);
    release.join();
    EXPECT_EQ(patient.status, TESRO_SUCCESS) << patient.message;
    EXPECT_GE(patient.seconds, 0.25) << "it cannot have written before the importer committed";

    std::printf("writer gave up after %.2f s (100 ms timeout) and %.2f s (default); "
                "the patient writer waited %.2f s and succeeded; message: %s\n",
                short_wait.seconds, default_wait.seconds, patient.seconds,
                short_wait.message.c_str());

    int status = 0;
    ASSERT_EQ(waitpid(importer, &status, 0), importer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "importer status " << status;
    close(to_parent[0]);
    close(from_parent[1]);

    // The writers that gave up succeed now that the file is free.
    EXPECT_EQ(tesro_learn(reader, own[1].c_str()), TESRO_SUCCESS) << tesro_get_last_error(reader);
    EXPECT_EQ(tesro_learn(default_writer, own[3].c_str()), TESRO_SUCCESS);
    tesro_destroy(reader);
    tesro_destroy(default_writer);
    tesro_destroy(patient_writer);

    ASSERT_EQ(integrity(store), "ok");
    tesro_handle *check = open_store(scheme, store);
    ASSERT_NE(check, nullptr);
    for (const std::string &word : {own[0], own[1], own[3], own[4]})
        EXPECT_EQ(tesro_is_known_word(check, word.c_str()), 1) << word;
    int missing = 0;
    for (const std::string &word : corpus_words) missing += tesro_is_known_word(check, word.c_str()) != 1;
    // Words the scheme cannot learn are refused by either side alike; the
    // import must have stored all the others.
    tesro_learning_status again{};
    std::string single = dir.file("single.learnings");
    tesro_handle *reference = open_store(scheme, single);
    ASSERT_NE(reference, nullptr);
    ASSERT_EQ(tesro_learn_from_file(reference, corpus.c_str(), &again, nullptr, nullptr), TESRO_SUCCESS);
    EXPECT_EQ(missing, again.failed);
    tesro_destroy(reference);
    tesro_destroy(check);
}

}  // namespace
}  // namespace tesro::testing
