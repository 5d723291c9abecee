// A corpus import killed with SIGKILL at 20 random moments, half of them
// chosen by a timer (anywhere, inside SQLite's writes too) and half from the
// line callback after a random number of lines. After every kill the
// suggestions file passes SQLite's integrity check, opens with the library,
// holds every word committed before (by the set-up and by the killed
// processes), and holds the corpus either entirely or not at all.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "reliability_support.h"

namespace tesro::testing {
namespace {

constexpr int kRounds = 20;
constexpr size_t kCorpusWords = 5000;

struct KillPlan {
    bool from_callback;
    int after_lines;    // when from_callback
    int after_micros;   // otherwise
};

struct Child {
    pid_t pid;
    int report;  // read end: committed words, one a line, then "DONE"
};

int lines_seen = 0;
int kill_at_line = 0;

void kill_self_at_line(tesro_handle *, const char *, int, void *) {
    if (++lines_seen == kill_at_line) raise(SIGKILL);
}

// The child learns `word` (reporting it once committed) and then imports the
// corpus, reporting "DONE" if it gets to the end.
Child start_import(const std::string &scheme, const std::string &store, const std::string &corpus,
                   const std::string &word, const KillPlan &plan) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::abort();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        tesro_handle *handle = open_store(scheme, store);
        if (handle == nullptr) _exit(2);
        auto report = [&](const std::string &line) {
            std::string text = line + "\n";
            if (write(pipe_fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                _exit(3);
        };
        if (tesro_learn(handle, word.c_str()) == TESRO_SUCCESS) report(word);
        lines_seen = 0;
        kill_at_line = plan.from_callback ? plan.after_lines : -1;
        tesro_learning_status status{};
        int rc = tesro_learn_from_file(handle, corpus.c_str(), &status, kill_self_at_line, nullptr);
        if (rc == TESRO_SUCCESS) report("DONE");
        _exit(rc == TESRO_SUCCESS ? 0 : 4);
    }
    close(pipe_fds[1]);
    return {pid, pipe_fds[0]};
}

std::vector<std::string> read_report(int fd) {
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
    close(fd);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

double import_seconds(const std::string &scheme, const std::string &store, const std::string &corpus) {
    tesro_handle *handle = open_store(scheme, store);
    EXPECT_NE(handle, nullptr);
    if (handle == nullptr) return 1;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(tesro_learn_from_file(handle, corpus.c_str(), nullptr, nullptr, nullptr), TESRO_SUCCESS);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    tesro_destroy(handle);
    return seconds;
}

TEST(CrashSafety, KilledCorpusImportsLoseNothingCommitted) {
    TempDir dir;
    const std::string scheme = dir.file("ml.tsf"), store = dir.file("words.learnings");
    const std::string corpus = dir.file("corpus.txt");
    tesro_destroy(tesro_fuzz::make_fixture_scheme(scheme));

    std::vector<std::string> corpus_words = make_words(kCorpusWords, 1);
    write_corpus(corpus, corpus_words);
    // Words outside the corpus: the set-up's and one for each round.
    std::vector<std::string> extra = make_words(kCorpusWords + 100, 2);
    std::set<std::string> in_corpus(corpus_words.begin(), corpus_words.end());
    extra.erase(std::remove_if(extra.begin(), extra.end(),
                               [&](const std::string &w) { return in_corpus.count(w) != 0; }),
                extra.end());
    ASSERT_GE(extra.size(), 10u + kRounds);

    std::vector<std::string> committed(extra.begin(), extra.begin() + 10);
    {
        tesro_handle *handle = open_store(scheme, store);
        ASSERT_NE(handle, nullptr);
        for (const std::string &word : committed)
            ASSERT_EQ(tesro_learn(handle, word.c_str()), TESRO_SUCCESS) << tesro_get_last_error(handle);
        tesro_destroy(handle);
    }
    // How long a whole import takes here, so that the timer kills spread over
    // it (and a few land after its commit).
    const std::string calibration = dir.file("calibration.learnings");
    const double seconds = import_seconds(scheme, calibration, corpus);
    // The first and last corpus words the import does learn.
    std::string first_word, last_word;
    {
        tesro_handle *handle = open_store(scheme, calibration);
        ASSERT_NE(handle, nullptr);
        for (const std::string &word : corpus_words) {
            if (tesro_is_known_word(handle, word.c_str()) != 1) continue;
            if (first_word.empty()) first_word = word;
            last_word = word;
        }
        tesro_destroy(handle);
        ASSERT_NE(first_word, last_word);
    }

    std::mt19937 random(20141008);
    bool corpus_committed = false;
    int kills = 0;
    for (int round = 0; round < kRounds; ++round) {
        KillPlan plan{round % 2 == 1, 1 + static_cast<int>(random() % kCorpusWords),
                      static_cast<int>(random() % static_cast<unsigned>(seconds * 1.2e6 + 1))};
        SCOPED_TRACE("round " + std::to_string(round) +
                     (plan.from_callback ? ", killed at line " + std::to_string(plan.after_lines)
                                         : ", killed after " + std::to_string(plan.after_micros) + " us"));
        const std::string &word = extra[10 + static_cast<size_t>(round)];
        Child child = start_import(scheme, store, corpus, word, plan);
        if (!plan.from_callback) {
            std::this_thread::sleep_for(std::chrono::microseconds(plan.after_micros));
            kill(child.pid, SIGKILL);
        }
        std::vector<std::string> report = read_report(child.report);
        int status = 0;
        waitpid(child.pid, &status, 0);
        bool done = !report.empty() && report.back() == "DONE";
        if (done) report.pop_back();
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
            ++kills;
        } else {
            EXPECT_TRUE(done) << "the import ended with status " << status;
        }
        for (const std::string &line : report) committed.push_back(line);
        corpus_committed = corpus_committed || done;

        ASSERT_EQ(integrity(store), "ok");
        tesro_handle *handle = open_store(scheme, store);
        ASSERT_NE(handle, nullptr);
        for (const std::string &known : committed)
            EXPECT_EQ(tesro_is_known_word(handle, known.c_str()), 1) << known;
        // One transaction: the corpus is there entirely or not at all.
        int first = tesro_is_known_word(handle, first_word.c_str());
        int last = tesro_is_known_word(handle, last_word.c_str());
        EXPECT_EQ(first, last);
        if (corpus_committed) {
            EXPECT_EQ(first, 1);
        }
        corpus_committed = corpus_committed || first == 1;
        corpus_details *details = nullptr;
        EXPECT_EQ(tesro_get_corpus_details(handle, &details), TESRO_SUCCESS);
        tesro_destroy(handle);
    }
    EXPECT_GE(kills, kRounds / 2) << "most rounds must end in a kill";
    std::printf("%d of %d imports killed; a whole import takes %.2f s\n", kills, kRounds, seconds);
}

}  // namespace
}  // namespace tesro::testing
