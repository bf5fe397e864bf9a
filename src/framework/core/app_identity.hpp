#pragma once
// The product's fixed identity.
#include "build_settings.hpp"

namespace meshlo::app_identity {

inline constexpr const char* product_name = "Harlix Meshlo";
inline constexpr const char* version = build::version;

}  // namespace meshlo::app_identity
