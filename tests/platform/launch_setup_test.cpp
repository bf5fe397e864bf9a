// The launcher's setup of the spawn records: a setup call that fails fails the launch with
// a message naming the step, and no child starts without the setting it was asked for.
//
// This test program defines the setup functions itself, so the launcher calls these; each
// passes on to the C library's own unless the test has named it as the one to fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>

#include "platform/launch.hpp"
#include "support/temp_dir.hpp"

namespace {

// Names the one setup function that is to return ENOMEM; while it is null every wrapper passes its
// call through. It is set around a single launch in the test below.
const char* failing_call = nullptr;

// RTLD_NEXT starts the lookup after this program in the search order, so it finds the C library's
// function. Calling the function by name from its wrapper would land in the wrapper again and
// recurse without end.
template <class Function>
Function* library_function(const char* name) {
    return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// `params` is the whole parenthesised parameter list and serves twice, in the definition and as
// the function type `int params`; `args` repeats its names for the call. The error is returned,
// not put in errno, because that is how the posix_spawn functions report failure. The real
// function is looked up on the first call that passes through and then kept. C linkage gives the
// wrapper the library's symbol name, which is what makes the launcher's calls arrive here.
#define FAILABLE(name, params, args)                                              \
    extern "C" int name params {                                                  \
        if (failing_call && std::strcmp(failing_call, #name) == 0) return ENOMEM; \
        static auto* real = library_function<int params>(#name);                  \
        return real args;                                                         \
    }

FAILABLE(posix_spawn_file_actions_init, (posix_spawn_file_actions_t * a), (a))
FAILABLE(posix_spawnattr_init, (posix_spawnattr_t * a), (a))
FAILABLE(posix_spawn_file_actions_addopen,
         (posix_spawn_file_actions_t * a, int fd, const char* path, int flags, mode_t mode), (a, fd, path, flags, mode))
FAILABLE(posix_spawn_file_actions_adddup2, (posix_spawn_file_actions_t * a, int fd, int to), (a, fd, to))
FAILABLE(posix_spawn_file_actions_addchdir_np, (posix_spawn_file_actions_t * a, const char* path), (a, path))
FAILABLE(posix_spawn_file_actions_addclosefrom_np, (posix_spawn_file_actions_t * a, int from), (a, from))
FAILABLE(posix_spawnattr_setpgroup, (posix_spawnattr_t * a, pid_t group), (a, group))
FAILABLE(posix_spawnattr_setsigmask, (posix_spawnattr_t * a, const sigset_t* mask), (a, mask))
FAILABLE(posix_spawnattr_setsigdefault, (posix_spawnattr_t * a, const sigset_t* set), (a, set))
FAILABLE(posix_spawnattr_setflags, (posix_spawnattr_t * a, short flags), (a, flags))

namespace meshlo {
namespace {

// Each row launches twice with the same options, first with one setup call failing and then with
// none, so the refusal can only come from the named call.
TEST(LaunchSetup, AFailedSetupCallFailsTheLaunchBeforeAnyChildStarts) {
    using platform::Grouping;
    using platform::Stream;
    // `configure` asks for the setting that makes the launcher reach `call`. Rows with an empty
    // one name calls made even for plain options.
    struct Case {
        const char* call;
        void (*configure)(platform::LaunchOptions&);
        std::string error;
    };
    const std::string no_memory = ": " + std::string(std::strerror(ENOMEM)) + " (os error 12)";
    const Case cases[] = {
        {"posix_spawn_file_actions_init", [](auto&) {}, "could not prepare the child's file actions" + no_memory},
        {"posix_spawnattr_init", [](auto&) {}, "could not prepare the child's attributes" + no_memory},
        {"posix_spawn_file_actions_addopen", [](auto& o) { o.err = Stream::null; },
         "could not connect the child's standard error to /dev/null" + no_memory},
        {"posix_spawn_file_actions_addopen",
         [](auto& o) {
             // The second launch really opens this path, so it must exist; /dev/null does on a
             // machine without a terminal to spare.
             o.in = Stream::terminal;
             o.terminal = "/dev/null";
         },
         "could not connect the child's standard input to the terminal" + no_memory},
        {"posix_spawn_file_actions_adddup2", [](auto& o) { o.out = Stream::pipe; },
         "could not connect the child's standard output to a pipe" + no_memory},
        {"posix_spawn_file_actions_adddup2",
         [](auto& o) {
             // With input and output both on the terminal, the second stream is a duplicate of the
             // first, so it is the dup2 step that fails and the message must name standard output.
             o.in = o.out = Stream::terminal;
             o.terminal = "/dev/null";
         },
         "could not connect the child's standard output to the terminal" + no_memory},
        {"posix_spawn_file_actions_addchdir_np", [](auto& o) { o.working_dir = "/"; },
         "could not set the child's working folder" + no_memory},
        {"posix_spawn_file_actions_addclosefrom_np", [](auto& o) { o.close_from_3 = true; },
         "could not close our descriptors in the child" + no_memory},
        {"posix_spawnattr_setpgroup", [](auto& o) { o.grouping = Grouping::own_group; },
         "could not give the child a process group of its own" + no_memory},
        {"posix_spawnattr_setsigmask", [](auto&) {}, "could not clear the child's signal mask" + no_memory},
        {"posix_spawnattr_setsigdefault", [](auto&) {}, "could not reset the child's signal actions" + no_memory},
        {"posix_spawnattr_setflags", [](auto&) {}, "could not set the child's start flags" + no_memory},
    };
    test::TempDir dir;
    const auto marker = dir.path() / "started";
    for (const Case& c : cases) {
        platform::LaunchOptions options;
        options.program = "/bin/sh";
        options.args = {"-c", "touch '" + marker.string() + "'"};
        c.configure(options);

        // Cleared straight after the call and before any assertion, because a failed ASSERT leaves
        // the test and the next launch needs working setup calls.
        failing_call = c.call;
        auto launched = platform::launch(options);
        failing_call = nullptr;

        ASSERT_FALSE(launched.has_value()) << c.call;
        EXPECT_EQ(launched.error().message(), c.error) << c.call;
        EXPECT_FALSE(std::filesystem::exists(marker)) << c.call;

        // The same options start the child once nothing fails.
        auto started = platform::launch(options);
        ASSERT_TRUE(started.has_value()) << c.call << ": " << started.error().message();
        // The marker is made by the child's `touch`, so the child must have ended before the file
        // is looked for.
        ASSERT_TRUE(started->child->reap().has_value());
        EXPECT_TRUE(std::filesystem::exists(marker)) << c.call;
        // All rows share the marker; left in place, it would make the next row's check for no
        // child fail.
        std::filesystem::remove(marker);
    }
}

}  // namespace
}  // namespace meshlo
