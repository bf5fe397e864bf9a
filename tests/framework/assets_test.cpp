/*
 * Checks the web assets built into the program by starting from the entry page and following its
 * references: page to script and stylesheet, script to source map and terminal chunk. find_asset
 * returns decompressed bytes with a content type, while stored_assets lists the raw table with
 * brotli data and sizes. Asset names are read from the page or the table because part of each
 * varies, and the names found must together make up the whole table.
 */
#include "framework/core/assets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base/pattern.hpp"

namespace meshlo::framework::core {
namespace {

// The pattern needs a capture group: groups[0] is the whole match, groups[1] the attribute's
// value.
std::vector<std::string> attribute_values(const std::string& html, const std::string& element_pattern) {
    std::vector<std::string> found;
    for (const auto& groups : Pattern(element_pattern).search_all(html)) found.push_back(groups[1]);
    return found;
}

std::string entry_page() {
    auto page = find_asset("/index.html");
    // ASSERT macros work only in functions that return void, so this records a failure and hands
    // back an empty page for the caller's own checks to fail on.
    if (!page) ADD_FAILURE() << "no entry page";
    return page ? page->bytes : std::string();
}

TEST(AssetsTest, RootAndIndexAreTheEntryPage) {
    auto root = find_asset("/");
    auto index = find_asset("/index.html");
    ASSERT_TRUE(root && index);
    EXPECT_EQ(root->bytes, index->bytes);
    EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
    EXPECT_TRUE(is_html(index->content_type));
    EXPECT_TRUE(index->bytes.starts_with("<!doctype html>"));
    EXPECT_NE(index->bytes.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(index->bytes.find("<title>Harlix Meshlo</title>"), std::string::npos);
    EXPECT_NE(index->bytes.find("<div id=\"root\"></div>"), std::string::npos);
}

TEST(AssetsTest, EntryPageHasNoInlineScriptOrStyle) {
    auto page = entry_page();
    EXPECT_EQ(page.find("<style"), std::string::npos);
    // The policy's script-src is 'self' alone, so a browser would refuse to run an inline script.
    // Group 1 holds the attributes, group 2 the text between the tags.
    auto script_tags = Pattern("<script\\b([^>]*)>([^<]*)</script>").search_all(page);
    for (const auto& tag : script_tags) {
        EXPECT_NE(tag[1].find(" src=\"/assets/"), std::string::npos) << tag[0];
        EXPECT_EQ(tag[2], "") << tag[0];
    }
    // Without this count, a page with no script tag would pass, since the loop would check
    // nothing.
    EXPECT_EQ(script_tags.size(), 1u);
}

// The page loads one module script and one stylesheet, the script names its source map,
// and all of them are served with their kinds. Beside them the table holds only the
// terminal panel's chunk (its script, map and stylesheet), which the page's script loads.
TEST(AssetsTest, TableHoldsThePageAndTheTerminalChunkWithTheirMapsAndStylesheets) {
    auto page = entry_page();
    // Both patterns spell out the attributes in order, so a page that writes them differently
    // yields no match and fails the size checks.
    auto scripts = attribute_values(page, "<script type=\"module\" crossorigin src=\"([^\"]+)\"></script>");
    auto styles = attribute_values(page, "<link rel=\"stylesheet\" crossorigin href=\"([^\"]+)\">");
    ASSERT_EQ(scripts.size(), 1u);
    ASSERT_EQ(styles.size(), 1u);
    EXPECT_TRUE(Pattern("/assets/index-[A-Za-z0-9_-]{8}\\.js").matches(scripts[0]));
    EXPECT_TRUE(Pattern("/assets/index-[A-Za-z0-9_-]{8}\\.css").matches(styles[0]));

    auto script = find_asset(scripts[0]);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
    // The map is named relative to the script: "/assets/index-abcd1234.js" gives
    // "index-abcd1234.js.map". It has to be the very end of the script, with no newline after it.
    auto map_name = scripts[0].substr(scripts[0].rfind('/') + 1) + ".map";
    EXPECT_TRUE(script->bytes.ends_with("//# sourceMappingURL=" + map_name))
        << script->bytes.substr(script->bytes.size() - 80);

    auto map = find_asset(scripts[0] + ".map");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->content_type, "application/json");
    auto parsed = nlohmann::json::parse(map->bytes);
    EXPECT_EQ(parsed["version"], 3);
    EXPECT_FALSE(parsed["sourcesContent"].empty());

    auto style = find_asset(styles[0]);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->content_type, "text/css; charset=utf-8");
    EXPECT_FALSE(is_html(style->content_type));

    std::vector<std::string> stored;
    std::string chunk;
    // The chunk is looked up in the table, as the script refers to it rather than the page.
    for (const auto& entry : stored_assets()) {
        stored.push_back(std::string(entry.path));
        if (Pattern("/assets/TerminalPanel-[A-Za-z0-9_-]{8}\\.js").matches(stored.back())) chunk = stored.back();
    }
    // Must come before the substr below, which throws on an empty string because it starts at
    // position 8.
    ASSERT_FALSE(chunk.empty()) << "no terminal chunk in the table";
    EXPECT_NE(script->bytes.find(chunk.substr(std::string("/assets/").size())), std::string::npos)
        << "the page's script does not load " << chunk;
    EXPECT_EQ(find_asset(chunk)->content_type, "text/javascript; charset=utf-8");
    std::vector<std::string> chunk_styles;
    for (const auto& path : stored)
        if (Pattern("/assets/TerminalPanel-[A-Za-z0-9_-]{8}\\.css").matches(path)) chunk_styles.push_back(path);
    ASSERT_EQ(chunk_styles.size(), 1u);
    EXPECT_EQ(find_asset(chunk_styles[0])->content_type, "text/css; charset=utf-8");

    std::vector<std::string> expected = {styles[0], scripts[0],     scripts[0] + ".map", "/index.html",
                                         chunk,     chunk + ".map", chunk_styles[0]};
    // Table order does not matter, so both lists are sorted. Comparing whole lists also catches an
    // extra or duplicate entry.
    std::ranges::sort(stored);
    std::ranges::sort(expected);
    EXPECT_EQ(stored, expected);
}

TEST(AssetsTest, EveryStoredEntryIsCompressedAndDecompressesToItsSize) {
    for (const auto& entry : stored_assets()) {
        auto asset = find_asset(entry.path);
        ASSERT_TRUE(asset) << entry.path;
        EXPECT_EQ(asset->bytes.size(), entry.size) << entry.path;
        // An entry of 1200 bytes must compress to fewer than 600; one of 1000 bytes or less is
        // exempt, as short text may gain little.
        if (entry.size > 1000) {
            EXPECT_LT(entry.brotli.size(), entry.size / 2) << entry.path;
        }
    }
}

TEST(AssetsTest, UnknownPathsAreNotFound) {
    // Paths are matched exactly: letter case, a trailing or doubled slash and ".." are not
    // normalised. An empty path is not the root; "/" is.
    for (const char* path : {"", "index.html", "/index.htm", "/assets/", "/assets", "/../index.html", "/index.html/",
                             "/INDEX.HTML", "/favicon.ico", "//index.html"})
        EXPECT_FALSE(find_asset(path)) << path;
}

}  // namespace
}  // namespace meshlo::framework::core
