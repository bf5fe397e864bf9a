#pragma once
// Operating-system error texts in the form "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace meshlo {

std::string os_error_text(int errno_value);
std::string os_error_text(const std::error_code& ec);

}  // namespace meshlo
