#pragma once
// The one error type of the native side: a message with an optional chain of causes.
// Commands answer with the outermost message only; log lines may show the chain.
#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace meshlo {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, Error cause)
        : message_(std::move(message)), cause_(std::make_shared<Error>(std::move(cause))) {}

    const std::string& message() const { return message_; }
    const Error* cause() const { return cause_.get(); }

    // "outer: inner: innermost", for logs.
    std::string chain() const;

    // A new error whose cause is this one.
    Error context(std::string outer) const& { return Error(std::move(outer), *this); }

private:
    std::string message_;
    std::shared_ptr<Error> cause_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(std::string message, Error cause) {
    return std::unexpected(Error(std::move(message), std::move(cause)));
}

}  // namespace meshlo
