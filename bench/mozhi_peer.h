// The peer the typing benchmarks measure against: m17n's Malayalam "mozhi"
// input method typing the same words key by key. Built only when m17n's
// development files are installed (scripts/bench installs them).
#pragma once

#include <memory>
#include <string>

namespace tesro::bench {

class MozhiPeer {
public:
    // Null when the suite was built without m17n or the input method cannot
    // be opened (the reason goes to *error).
    static std::unique_ptr<MozhiPeer> open(std::string *error);
    ~MozhiPeer();
    MozhiPeer(const MozhiPeer &) = delete;
    MozhiPeer &operator=(const MozhiPeer &) = delete;

    // Types `latin` one key at a time, as an input method's host feeds it,
    // and commits what is left in the preedit at the end; returns the number of
    // characters it produced (so the work cannot be optimised away).
    size_t type_word(const std::string &latin);

private:
    struct State;
    explicit MozhiPeer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tesro::bench
