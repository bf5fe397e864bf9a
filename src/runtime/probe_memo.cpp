/*
 * Remembers the validation answer for each program path and runs the program again only when the
 * answer can no longer be relied on. A call reads the file's state, looks for a matching unexpired
 * entry, and otherwise validates and stores the answer with a new hold. Failures are held in the
 * same way as version texts.
 */
#include "runtime/probe_memo.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>

#include "runtime/validation.hpp"

namespace meshlo::runtime {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto first_hold = std::chrono::seconds(30);
constexpr auto longest_hold = std::chrono::minutes(10);

// What tells one state of a program file from another.
struct FileState {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modified_ns;
    // Setting a file's modification time by hand still updates its change time, so a replaced
    // content with an old date is noticed.
    std::int64_t changed_ns;
    bool operator==(const FileState&) const = default;
};

std::optional<FileState> file_state(const std::filesystem::path& program) {
    struct stat st {};
    if (::stat(program.c_str(), &st) != 0) return std::nullopt;
    auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
    return FileState{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

struct Held {
    FileState file;
    Result<std::string> answer;
    // Steady clock time, so setting the system clock neither shortens nor stretches a hold.
    Clock::time_point until;
    Clock::duration hold;
};

std::mutex memo_mutex;
std::map<std::string, Held> memo;

bool same_answer(const Result<std::string>& a, const Result<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return a ? *a == *b : a.error().message() == b.error().message();
}

}  // namespace

Result<std::string> remembered_validation(const std::filesystem::path& program) {
    // Taken before the program runs. If the file changes meanwhile, the answer is stored under the
    // old state and the next call validates again.
    auto file = file_state(program);
    // Nothing to run: the validation answers at once without the memo.
    if (!file) return validate_hermes_binary_path(program);
    std::optional<Held> before;
    {
        std::lock_guard lock(memo_mutex);
        if (auto held = memo.find(program.native()); held != memo.end()) {
            if (held->second.file == *file && Clock::now() < held->second.until) return held->second.answer;
            before = held->second;
        }
    }
    // Runs without the mutex so that a slow program does not block other callers. Two threads may
    // therefore validate the same program at once, and the later one's entry stays.
    auto answer = validate_hermes_binary_path(program);
    Clock::duration hold = first_hold;
    // Unchanged answers are held for 30, 60, 120, 240 and 480 seconds, then 600. A changed file or
    // answer starts again at 30.
    if (before && before->file == *file && same_answer(before->answer, answer))
        hold = std::min<Clock::duration>(before->hold * 2, longest_hold);
    std::lock_guard lock(memo_mutex);
    memo.insert_or_assign(program.native(), Held{*file, answer, Clock::now() + hold, hold});
    return answer;
}

void forget_runtime_probes() {
    std::lock_guard lock(memo_mutex);
    memo.clear();
}

}  // namespace meshlo::runtime
