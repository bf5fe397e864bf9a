/*
 * Makes an error from an errno value, keeping text and code, and joins a chain of causes outermost
 * first.
 */
#include "base/error.hpp"

#include "base/os_error.hpp"

namespace meshlo {

Error Error::from_os(int code) {
    Error e(os_error_text(code));
    e.os_code_ = code;
    return e;
}

std::string Error::chain() const {
    std::string text = message_;
    for (const Error* e = cause(); e != nullptr; e = e->cause()) {
        text += ": ";
        text += e->message();
    }
    return text;
}

}  // namespace meshlo
