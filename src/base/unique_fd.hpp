#pragma once
// An owned file descriptor, closed when it goes, a pipe of two, and a write of all bytes.
#include <string_view>
#include <unistd.h>
#include <utility>

#include "base/error.hpp"

namespace meshlo {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Both ends close-on-exec.
struct Pipe {
    UniqueFd read, write;
};
Result<Pipe> make_pipe();

// Writes all of `bytes` to a blocking descriptor, through interruptions and short writes;
// the OS error text on failure.
Result<> write_all(int fd, std::string_view bytes);

}  // namespace meshlo
