#pragma once
// The one error type of the native side: a message with an optional chain of causes, and the
// OS error code when the OS reported it. Commands answer with the outermost message only; log
// lines may show the chain.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace meshlo {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, Error cause)
        : message_(std::move(message)), cause_(std::make_shared<Error>(std::move(cause))) {}

    // The error the OS reported as `code` (an errno value), with its text: "No such file or
    // directory (os error 2)".
    static Error from_os(int code);

    const std::string& message() const { return message_; }
    const Error* cause() const { return cause_.get(); }
    // The errno value of an error the OS reported, for a caller that must tell one from
    // another (ENOENT, EXDEV); none for an error of this program or one with a cause.
    std::optional<int> os_code() const { return os_code_; }

    // "outer: inner: innermost", for logs.
    std::string chain() const;

    // A new error whose cause is this one.
    Error context(std::string outer) const& { return Error(std::move(outer), *this); }

private:
    std::string message_;
    std::shared_ptr<Error> cause_;
    std::optional<int> os_code_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(std::string message, Error cause) {
    return std::unexpected(Error(std::move(message), std::move(cause)));
}

// The failure the OS reported as `code` (an errno value).
inline std::unexpected<Error> fail_os(int code) { return std::unexpected(Error::from_os(code)); }

namespace detail {
template <class T, class E>
T try_value(std::expected<T, E>&& result) {
    return std::move(*result);
}
template <class E>
void try_value(std::expected<void, E>&&) {}
}  // namespace detail

}  // namespace meshlo

// For a function that only passes an error on: the value of a successful Result (nothing for
// Result<>), else returns the Result's error from the calling function, whatever value type
// that function's Result has. Works as well for an `std::expected` with another error type.
//     auto root = TRY(managed_runtime_root());
//     TRY(write_file_atomically(path, text));
#define TRY(...)                                                                              \
    ({                                                                                        \
        auto meshlo_try_result = (__VA_ARGS__);                                               \
        if (!meshlo_try_result) return std::unexpected(std::move(meshlo_try_result).error()); \
        ::meshlo::detail::try_value(std::move(meshlo_try_result));                            \
    })
