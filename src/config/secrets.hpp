#pragma once
// Named secrets in the credential store under the service "com.harlix.meshlo.v2".
#include <optional>
#include <string>

#include "base/error.hpp"

namespace meshlo::config {

// The stored value (possibly empty), or none when there is no entry.
Result<std::optional<std::string>> read_secret(const std::string& name);
Result<> write_secret(const std::string& name, const std::string& value);
Result<> delete_secret(const std::string& name);

}  // namespace meshlo::config
