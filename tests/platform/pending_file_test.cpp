// The pending file: a close that fails (a file system that reports a failed write only then)
// fails the file, named or not, and leaves nothing of it.
#include <gtest/gtest.h>

#include <fcntl.h>

#include "base/unique_fd.hpp"
#include "platform/pending_file.hpp"
#include "support/temp_dir.hpp"

namespace meshlo::platform {
namespace {

namespace fs = std::filesystem;

TEST(PendingFile, AFailedCloseFailsThePendingFileAndLeavesNothing) {
    test::TempDir dest;
    UniqueFd folder(::open(dest.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (auto naming : {PendingNaming::unnamed_where_possible, PendingNaming::hidden_name}) {
        auto pending = PendingFile::create(folder.get(), naming);
        ASSERT_TRUE(pending) << pending.error().message();
        ASSERT_TRUE(write_all(pending->fd(), "content"));
        ::close(pending->fd());  // so that the close to come fails
        auto finished = pending->finish();
        ASSERT_FALSE(finished);
        EXPECT_EQ(finished.error().message(), "Bad file descriptor (os error 9)");
    }
    EXPECT_TRUE(fs::is_empty(dest.path()));
}

}  // namespace
}  // namespace meshlo::platform
