#pragma once
// What the web view shows: the embedded assets served on meshlo://localhost/ with the
// security policy on every page, and where links to the outside go.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/assets.hpp"

namespace meshlo::framework::gtk {

inline constexpr std::string_view page_origin = "meshlo://localhost/";

struct PageSource {
    std::function<std::optional<core::Asset>(std::string_view path)> find_asset;
    std::function<bool(std::string_view content_type)> is_html;
    std::string security_policy;
    // The opener facility: called with a URL the opener scope allows.
    std::function<void(const std::string& url)> open_url;
};

// The program's own page: the embedded front end, links through the GIO default handler.
PageSource embedded_front_end();

}  // namespace meshlo::framework::gtk
