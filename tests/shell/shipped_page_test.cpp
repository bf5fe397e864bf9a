// The front end the program ships, served from the embedded table under the policy.
#include <gtest/gtest.h>

#include "shell/page_harness.hpp"

namespace meshlo::test {
namespace {

TEST(ShippedPage, LoadsItsScriptAndStylesheetFromOurOriginWithTheBridge) {
    // The harness loads the program's own front end here, so a missing or misnamed embedded file
    // shows up in the checks below.
    PageHarness page = PageHarness::shipped_front_end();
    ASSERT_TRUE(page.wait_loaded());
    EXPECT_EQ(page.uri(), "meshlo://localhost/index.html");
    // The body uses await and return, so it has to run as an async function. Fetching the script
    // again gives its status and content type, which the element does not expose. `every` would
    // hold for an empty list, but on a page without scripts `scripts[0].src` throws before that.
    auto facts = page.run(R"JS(
        const ours = (url) => url.startsWith("meshlo://localhost/");
        const script = await fetch(document.scripts[0].src);
        return {
            title: document.title,
            root: document.getElementById("root") !== null,
            bridge: typeof window.__MESHLO__?.invoke,
            scripts: [...document.scripts].every((s) => s.src !== "" && ours(s.src)),
            scriptServed: script.status === 200 && script.headers.get("content-type").includes("javascript"),
            styleApplied: [...document.styleSheets].some((s) => ours(s.href) && s.cssRules.length > 0),
            version: await window.__MESHLO__.invoke("plugin:app|version"),
        };)JS");
    EXPECT_EQ(facts, json::Value::parse(R"({"title":"Harlix Meshlo","root":true,"bridge":"function","scripts":true,
        "scriptServed":true,"styleApplied":true,"version":"2.0.0"})"));
}

}  // namespace
}  // namespace meshlo::test
