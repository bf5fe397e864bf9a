#include "updater/program_swap.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/log.hpp"
#include "base/os_error.hpp"
#include "platform/files.hpp"
#include "platform/launch.hpp"

namespace meshlo::updater {

namespace fs = std::filesystem;

namespace {

SuccessorHandover& handover() {
    static SuccessorHandover h;
    return h;
}

// Set for the start of a newly installed program, which proves itself by showing its page.
constexpr const char* trial_variable = "MESHLO_UPDATE_TRIAL";

// The previous program, kept beside `target` until the new one has shown its page once.
fs::path previous_copy(const fs::path& target) {
    return target.parent_path() / ("." + target.filename().string() + ".previous");
}

fs::path running_program_path() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    std::string name = exe.string();
    if (name.ends_with(" (deleted)")) name.resize(name.size() - 10);
    return name;
}

// A package manager's folder, or one of another user.
bool folder_not_ours(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::string exit_text(const platform::ExitStatus& status) {
    if (status.code) return "it exited with code " + std::to_string(*status.code);
    return "it was ended by signal " + std::to_string(status.signal.value_or(0));
}

// Ends a started program that will not be the successor.
void end_child(platform::ChildHandle& child) {
    (void)child.signal(SIGKILL);
    (void)child.reap();
}

// Waits until the new program holds the handover, or has ended, for at most 30 seconds. Only
// the started program counts: a start by the user or by the bus meanwhile takes nothing over.
Result<> wait_for_successor(platform::ChildHandle& child) {
    if (!handover().holder) return {};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        Holder holder = handover().holder(child.pid());
        if (holder == Holder::that_process) return {};
        if (holder == Holder::another_process) {
            end_child(child);
            return fail("another program took the session's id before it");
        }
        if (auto ended = child.reap_if_exited()) return fail(exit_text(*ended));
        if (std::chrono::steady_clock::now() > deadline) {
            end_child(child);
            return fail("it did not take over within 30 seconds");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The owner may run it; group and others may where they may read it.
Result<> make_executable(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return fail(os_error_text(errno));
    mode_t mode = st.st_mode & 07777;
    mode |= S_IRUSR | S_IXUSR;
    if (mode & S_IRGRP) mode |= S_IXGRP;
    if (mode & S_IROTH) mode |= S_IXOTH;
    if (::chmod(p.c_str(), mode) != 0) return fail(os_error_text(errno));
    return {};
}

// Starts `program` in a session of its own, standard input from /dev/null, no descriptor
// of ours but standard output and error, and waits for it to take over. The launch returns
// only after the exec worked.
Result<> start_detached(const fs::path& program, const std::vector<std::string>& args) {
    platform::LaunchOptions options;
    options.program = program;
    options.args = args;
    options.in = platform::Stream::null;
    options.grouping = platform::Grouping::own_session;
    options.close_from_3 = true;
    options.env_added = {{trial_variable, "1"}};
    if (handover().release) handover().release();
    auto launched = TRY(platform::launch(options));
    return wait_for_successor(*launched.child);
}

}  // namespace

Result<RunningProgram> running_program() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(os_error_text(ec.value()));
    auto cmdline = TRY(platform::read_file("/proc/self/cmdline"));
    RunningProgram p;
    p.file_name = exe.filename().string();
    // A program file that was replaced or removed shows as "name (deleted)".
    if (p.file_name.ends_with(" (deleted)")) p.file_name.resize(p.file_name.size() - 10);
    std::string_view rest = cmdline;
    bool first = true;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        if (!first) p.args.emplace_back(rest.substr(0, end));
        first = false;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return p;
}

void set_successor_handover(SuccessorHandover h) { handover() = std::move(h); }

Result<> swap_and_start(const fs::path& target, std::string_view program, const std::vector<std::string>& args) {
    // A hard link keeps the running program's file, so it can be put back.
    fs::path kept = previous_copy(target);
    ::unlink(kept.c_str());  // one from an update whose program never started
    if (::link(target.c_str(), kept.c_str()) != 0) {
        int error = errno;
        if (folder_not_ours(error))
            return fail("Harlix Meshlo lies in a folder you cannot write to (" + target.parent_path().string() +
                        "), as a package install does, so it cannot be updated in place. Update it with your "
                        "package manager.");
        return fail("The running program could not be kept aside: " + os_error_text(error));
    }
    auto drop_kept = [&] { ::unlink(kept.c_str()); };

    if (auto written = platform::write_file_atomically(target, program); !written) {
        drop_kept();
        return fail("The update could not be written beside the program: " + written.error().message());
    }
    auto started = make_executable(target);
    if (started) started = start_detached(target, args);
    if (!started) {
        if (handover().reclaim && !handover().reclaim())
            log::app().error("the program's id on the session bus could not be claimed again");
        std::string why = "The update could not be started (" + started.error().message() + ")";
        if (::rename(kept.c_str(), target.c_str()) != 0)
            return fail(why + " and the previous program could not be put back: " + os_error_text(errno));
        return fail(why + "; the current program was kept");
    }
    // The previous program stays until the new one has shown its page (confirm_update_shown).
    return {};
}

void confirm_update_shown() {
    auto target = running_program_path();
    if (!target.empty()) ::unlink(previous_copy(target).c_str());
}

bool take_update_trial_mark() {
    bool trial = std::getenv(trial_variable) != nullptr;
    ::unsetenv(trial_variable);  // NOLINT(concurrency-mt-unsafe): called before any thread starts
    return trial;
}

void restore_unproven_update() {
    auto target = running_program_path();
    auto running = running_program();
    if (target.empty() || !running) return;
    fs::path kept = previous_copy(target);
    if (::access(kept.c_str(), F_OK) != 0) return;
    if (::rename(kept.c_str(), target.c_str()) != 0) {
        log::app().error(
            "the update installed last never showed its page, and the previous program could not be "
            "put back: {}",
            os_error_text(errno));
        return;
    }
    log::app().error("the update installed last never showed its page; the previous program was put back");
    std::string program = target.string();
    std::vector<char*> argv = {program.data()};
    for (auto& a : running->args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    log::app().error("the previous program could not be started: {}; start Harlix Meshlo again", os_error_text(errno));
}

}  // namespace meshlo::updater
