// tesro type: an input method in a plain terminal. The terminal is put in raw
// mode; Latin letters build the word being typed (the preedit), whose live
// candidates are shown on the line below; a pick commits the word into the
// running text and teaches it to the library for what was typed.
//
// Screen layout, two rows that are redrawn in place:
//   > committed text of this line, then the preedit (underlined)
//   1:candidate  2:candidate  ...     (or a short notice)
// The cursor rests after the preedit. Enter without a preedit ends the line:
// it stays on the screen and a new pair of rows starts below it.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "cli.h"
#include "frontend/picks.h"
#include "session.h"

namespace tesro_cli {
namespace {

constexpr int kMaxCandidates = 9;
constexpr int kEscapeWaitMilliseconds = 30;
constexpr char kPrompt[] = "> ";

// The terminal settings to restore, kept where a signal handler can reach them.
termios g_saved_terminal;
volatile sig_atomic_t g_terminal_raw = 0;

extern "C" void restore_terminal_and_die(int signal_number) {
    if (g_terminal_raw) tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Puts standard input in raw mode for its lifetime.
class RawTerminal {
public:
    RawTerminal() {
        if (tcgetattr(STDIN_FILENO, &g_saved_terminal) != 0)
            throw CommandError("'type' needs a terminal on standard input");
        termios raw = g_saved_terminal;
        // No line editing, no echo, no signals from Ctrl-C, no flow control
        // and no CR translation: every key arrives as typed. Output
        // processing stays on.
        raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~(IXON | ICRNL | INLCR | ISTRIP);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        // Ctrl-C reaches the program as a key, but a SIGINT sent from outside
        // must restore the terminal as the others do.
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal_number, restore_terminal_and_die);
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0)
            throw CommandError(std::string("cannot set up the terminal: ") + std::strerror(errno));
        g_terminal_raw = 1;
    }
    ~RawTerminal() {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
        g_terminal_raw = 0;
    }
    RawTerminal(const RawTerminal &) = delete;
    RawTerminal &operator=(const RawTerminal &) = delete;
};

// Columns a text takes on the terminal (combining marks take none).
int display_width(const std::string &text) {
    std::mbstate_t state{};
    const char *cursor = text.data();
    const char *end = cursor + text.size();
    int width = 0;
    while (cursor < end) {
        wchar_t character;
        size_t length = std::mbrtowc(&character, cursor, end - cursor, &state);
        if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) {
            state = std::mbstate_t{};
            ++cursor;
            ++width;
            continue;
        }
        if (length == 0) length = 1;
        int columns = wcwidth(character);
        width += columns > 0 ? columns : 0;
        cursor += length;
    }
    return width;
}

const uint8_t *bytes_of(const std::string &text) { return reinterpret_cast<const uint8_t *>(text.data()); }

// Drops the last UTF-8 character of a text.
void pop_character(std::string &text) {
    if (text.empty()) return;
    int32_t end = static_cast<int32_t>(text.size());
    U8_BACK_1(bytes_of(text), 0, end);
    text.resize(static_cast<std::string::size_type>(end));
}

// The end of a text that fits in `columns`, with an ellipsis when cut.
std::string fit_tail(const std::string &text, int columns) {
    if (display_width(text) <= columns) return text;
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        U8_FWD_1(bytes_of(text), start, length);
        std::string tail = text.substr(static_cast<std::string::size_type>(start));
        if (display_width(tail) + 1 <= columns) return "\xE2\x80\xA6" + tail;
    }
    return {};
}

class TypingSession {
public:
    explicit TypingSession(Session &session) : session_(session) {
        ui_fd_ = isatty(STDOUT_FILENO) ? STDOUT_FILENO : open("/dev/tty", O_WRONLY | O_CLOEXEC);
        if (ui_fd_ < 0) throw CommandError("'type' needs a terminal");
        text_to_stdout_ = ui_fd_ != STDOUT_FILENO;
        collect_pattern_characters();
    }
    ~TypingSession() {
        if (ui_fd_ != STDOUT_FILENO && ui_fd_ >= 0) close(ui_fd_);
    }
    TypingSession(const TypingSession &) = delete;
    TypingSession &operator=(const TypingSession &) = delete;

    void run() {
        emit("tesro type (" + session_.scheme_id + "). Pick: 1-9, Space. Enter: Latin, new line. "
             "Esc: cancel. Ctrl-D: quit.\r\n");
        open_rows();
        draw();
        unsigned char key;
        while (read_key(key) && handle_key(key)) draw();
        close_session();
    }

private:
    // Writes to the terminal, retrying short writes.
    void emit(const std::string &text) {
        const char *data = text.data();
        size_t left = text.size();
        while (left > 0) {
            ssize_t written = write(ui_fd_, data, left);
            if (written < 0) {
                if (errno == EINTR) continue;
                return;
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
    }

    int columns() const {
        winsize size{};
        if (ioctl(ui_fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
        return 80;
    }

    // Makes sure the candidate row exists below the text row, so that the
    // redraws never scroll the screen (which would misplace the cursor).
    void open_rows() { emit("\n\033[1A"); }

    // Characters besides letters that belong in the preedit: those the
    // scheme uses in its patterns (a virama or joiner key, for example).
    void collect_pattern_characters() {
        for (int type = TESRO_TOKEN_VOWEL; type <= TESRO_TOKEN_JOINER; ++type) {
            varray *tokens = nullptr;
            if (tesro_get_all_tokens(session_.get(), type, &tokens) != TESRO_SUCCESS || !tokens) continue;
            for (int index = 0; index < varray_length(tokens); ++index) {
                auto *token = static_cast<vtoken *>(varray_get(tokens, index));
                for (const char *c = token->pattern; *c; ++c) {
                    unsigned char byte = static_cast<unsigned char>(*c);
                    if (byte > 0x20 && byte < 0x7F && !std::isalnum(byte)) pattern_characters_.insert(*c);
                }
            }
        }
    }

    bool is_preedit_character(unsigned char key) const {
        if (std::isalpha(key)) return true;
        return !preedit_.empty() && pattern_characters_.count(static_cast<char>(key)) > 0;
    }

    bool read_key(unsigned char &key) {
        for (;;) {
            ssize_t count = read(STDIN_FILENO, &key, 1);
            if (count == 1) return true;
            if (count < 0 && errno == EINTR) continue;
            return false;
        }
    }

    bool byte_waiting() {
        pollfd descriptor{STDIN_FILENO, POLLIN, 0};
        return poll(&descriptor, 1, kEscapeWaitMilliseconds) > 0;
    }

    // After an Escape: swallows the rest of a terminal key sequence (arrows
    // and the like); returns true for a lone Escape.
    bool lone_escape() {
        if (!byte_waiting()) return true;
        unsigned char next;
        if (!read_key(next)) return true;
        if (next != '[' && next != 'O') {
            pending_key_ = next;
            has_pending_key_ = true;
            return true;
        }
        unsigned char byte;
        while (byte_waiting() && read_key(byte)) {
            if (byte >= 0x40 && byte <= 0x7E) break;
        }
        return false;
    }

    // Returns false when the user quits.
    bool handle_key(unsigned char key) {
        notice_.clear();
        switch (key) {
        case 3:  // Ctrl-C
        case 4:  // Ctrl-D
            return false;
        case 27:
            if (lone_escape()) clear_preedit();
            break;
        case '\r':
        case '\n':
            if (preedit_.empty()) {
                end_line();
            } else {
                line_ += preedit_;
                clear_preedit();
            }
            break;
        case 127:
        case 8:
            if (!preedit_.empty()) {
                preedit_.pop_back();
                refresh_candidates();
            } else {
                pop_character(line_);
            }
            break;
        case ' ':
            if (preedit_.empty()) {
                line_ += ' ';
            } else {
                pick(0, " ");
            }
            break;
        default:
            handle_printable(key);
        }
        if (has_pending_key_) {
            has_pending_key_ = false;
            return handle_key(pending_key_);
        }
        return true;
    }

    void handle_printable(unsigned char key) {
        if (std::isdigit(key) && !preedit_.empty()) {
            std::size_t index = key == '0' ? kMaxCandidates : key - '1';
            if (index < candidates_.size()) {
                pick(index, "");
            } else {
                emit("\a");
            }
        } else if (is_preedit_character(key)) {
            preedit_ += static_cast<char>(key);
            refresh_candidates();
        } else if (key >= 0x80) {
            // Text typed in the script itself is taken as it is.
            std::string character(1, static_cast<char>(key));
            while (byte_waiting()) {
                unsigned char next;
                if (!read_key(next)) break;
                if (!U8_IS_TRAIL(next)) {
                    pending_key_ = next;
                    has_pending_key_ = true;
                    break;
                }
                character += static_cast<char>(next);
            }
            commit_preedit_as_typed();
            line_ += character;
        } else if (key >= 0x20 && key < 0x7F) {
            // Punctuation ends the word: the first candidate, then the mark.
            if (!preedit_.empty()) pick(0, "");
            line_ += static_cast<char>(key);
        }
    }

    void refresh_candidates() {
        candidates_.clear();
        if (preedit_.empty()) return;
        varray *words = nullptr;
        if (tesro_transliterate(session_.get(), preedit_.c_str(), &words) != TESRO_SUCCESS) {
            notice_ = "cannot transliterate: " + session_.handle.last_error();
            return;
        }
        int count = words ? varray_length(words) : 0;
        for (int index = 0; index < count && index < kMaxCandidates; ++index) {
            auto *word = static_cast<vword *>(varray_get(words, index));
            if (word->text) candidates_.emplace_back(word->text);
        }
    }

    // Commits a candidate and learns it, so that the same input offers it
    // first next time.
    void pick(std::size_t index, const char *after) {
        if (index >= candidates_.size()) {
            commit_preedit_as_typed();
            line_ += after;
            return;
        }
        std::string word = candidates_[index];
        line_ += word;
        line_ += after;
        if (session_.has_learnings()) {
            if (learn_pick(word)) {
                notice_ = "learned " + word;
            } else {
                notice_ = "not learned: " + session_.handle.last_error();
            }
        }
        clear_preedit();
    }

    bool learn_pick(const std::string &word) {
        return tesro_picks::learn_pick(session_.get(), preedit_, word) == TESRO_SUCCESS;
    }

    void commit_preedit_as_typed() {
        line_ += preedit_;
        clear_preedit();
    }

    void clear_preedit() {
        preedit_.clear();
        candidates_.clear();
    }

    std::string candidate_row(int width) const {
        if (candidates_.empty()) return notice_.empty() ? std::string() : fit_tail(notice_, width);
        std::string row;
        for (std::size_t index = 0; index < candidates_.size(); ++index) {
            std::string item = (index ? "  " : "") + std::to_string(index + 1) + ":" + candidates_[index];
            if (display_width(row + item) > width) break;
            row += item;
        }
        return row;
    }

    void draw() {
        int width = columns() - 1;
        int room = width - static_cast<int>(std::strlen(kPrompt)) - display_width(preedit_);
        std::string text_row = kPrompt + fit_tail(line_, room > 0 ? room : 0);
        if (!preedit_.empty()) text_row += "\033[4m" + preedit_ + "\033[24m";
        emit("\r\033[K" + text_row + "\0337\033[1B\r\033[K" + candidate_row(width) + "\0338");
    }

    void clear_candidate_row() { emit("\033[1B\r\033[K\033[1A"); }

    void end_line() {
        clear_candidate_row();
        emit(std::string("\r\033[K") + kPrompt + line_ + "\r\n");
        open_rows();
        finished_text_ += line_ + "\n";
        line_.clear();
    }

    void close_session() {
        clear_candidate_row();
        emit(std::string("\r\033[K") + kPrompt + line_ + "\r\n");
        if (!line_.empty()) finished_text_ += line_ + "\n";
        if (text_to_stdout_) write_out(finished_text_);
    }

    Session &session_;
    int ui_fd_ = -1;
    bool text_to_stdout_ = false;
    std::set<char> pattern_characters_;
    std::string preedit_;
    std::vector<std::string> candidates_;
    std::string line_;
    std::string finished_text_;
    std::string notice_;
    unsigned char pending_key_ = 0;
    bool has_pending_key_ = false;
};

// Display widths need a UTF-8 character type whatever the locale says.
void use_utf8_character_type() {
    const char *codeset = nl_langinfo(CODESET);
    if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "en_US.UTF-8");
}

}  // namespace

int run_type(const Invocation &invocation) {
    if (!isatty(STDIN_FILENO)) throw CommandError("'type' needs a terminal on standard input");
    Session session = open_session(invocation.options, LearningsUse::Wanted);
    use_utf8_character_type();
    TypingSession typing(session);
    RawTerminal raw;
    typing.run();
    return kExitSuccess;
}

}  // namespace tesro_cli
