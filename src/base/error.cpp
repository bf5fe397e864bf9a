#include "base/error.hpp"

namespace meshlo {

std::string Error::chain() const {
    std::string text = message_;
    for (const Error* e = cause(); e != nullptr; e = e->cause()) {
        text += ": ";
        text += e->message();
    }
    return text;
}

}  // namespace meshlo
