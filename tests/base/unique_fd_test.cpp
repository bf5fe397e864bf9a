// write_all: everything arrives through a pipe that takes less at a time, and a failing
// descriptor gives its OS error text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>

#include "base/unique_fd.hpp"

namespace meshlo {
namespace {

TEST(WriteAll, DeliversMoreThanAPipeHoldsAtOnce) {
    auto pipe = make_pipe();
    ASSERT_TRUE(pipe) << pipe.error().message();
    // 1 MiB exceeds the usual 64 KiB capacity of a Linux pipe, so write_all cannot finish unless
    // the reader thread drains the pipe at the same time.
    std::string sent(1 << 20, '\0');
    // The pattern repeats after 251 bytes, which does not line up with the 4096-byte reads, so a
    // lost or swapped block shows.
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 31 % 251);
    std::string received;
    std::thread reader([&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipe->read.get(), buf, sizeof buf)) > 0) received.append(buf, static_cast<std::size_t>(n));
    });
    auto written = write_all(pipe->write.get(), sent);
    // Closing the write end gives the reader its end of file; without it read would block and join
    // would not return.
    pipe->write.reset();
    reader.join();
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(received, sent);
}

TEST(WriteAll, AFailedWriteGivesTheOsErrorText) {
    // On Linux, writes to /dev/full fail with ENOSPC.
    UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    auto written = write_all(full.get(), "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "No space left on device (os error 28)");
    UniqueFd closed;
    EXPECT_EQ(write_all(closed.get(), "x").error().message(), "Bad file descriptor (os error 9)");
}

}  // namespace
}  // namespace meshlo
