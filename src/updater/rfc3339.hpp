#pragma once
// The date check the update manifest's `pub_date` needs.
#include <string_view>

namespace meshlo::updater {

// Whether `text` is an RFC 3339 date and time ("2026-01-31T12:00:00Z", "...T12:00:00.5+02:00").
bool is_rfc3339(std::string_view text);

}  // namespace meshlo::updater
