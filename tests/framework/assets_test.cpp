#include "framework/core/assets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <vector>

namespace meshlo::framework::core {
namespace {

std::vector<std::string> attribute_values(const std::string& html, const std::string& element_pattern) {
    std::vector<std::string> found;
    std::regex re(element_pattern);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

std::string entry_page() {
    auto page = find_asset("/index.html");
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
    std::regex script_tag("<script\\b([^>]*)>([^<]*)</script>");
    int scripts = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), script_tag); it != std::sregex_iterator(); ++it) {
        ++scripts;
        EXPECT_NE((*it)[1].str().find(" src=\"/assets/"), std::string::npos) << (*it)[0];
        EXPECT_EQ((*it)[2].str(), "") << (*it)[0];
    }
    EXPECT_EQ(scripts, 1);
}

// The page loads one module script and one stylesheet, the script names its source map,
// and all of them are served with their kinds. Beside them the table holds only the
// terminal panel's chunk (its script, map and stylesheet), which the page's script loads.
TEST(AssetsTest, TableHoldsThePageAndTheTerminalChunkWithTheirMapsAndStylesheets) {
    auto page = entry_page();
    auto scripts = attribute_values(page, "<script type=\"module\" crossorigin src=\"([^\"]+)\"></script>");
    auto styles = attribute_values(page, "<link rel=\"stylesheet\" crossorigin href=\"([^\"]+)\">");
    ASSERT_EQ(scripts.size(), 1u);
    ASSERT_EQ(styles.size(), 1u);
    EXPECT_TRUE(std::regex_match(scripts[0], std::regex("/assets/index-[A-Za-z0-9_-]{8}\\.js")));
    EXPECT_TRUE(std::regex_match(styles[0], std::regex("/assets/index-[A-Za-z0-9_-]{8}\\.css")));

    auto script = find_asset(scripts[0]);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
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
    for (const auto& entry : stored_assets()) {
        stored.push_back(std::string(entry.path));
        if (std::regex_match(stored.back(), std::regex("/assets/TerminalPanel-[A-Za-z0-9_-]{8}\\.js")))
            chunk = stored.back();
    }
    ASSERT_FALSE(chunk.empty()) << "no terminal chunk in the table";
    EXPECT_NE(script->bytes.find(chunk.substr(std::string("/assets/").size())), std::string::npos)
        << "the page's script does not load " << chunk;
    EXPECT_EQ(find_asset(chunk)->content_type, "text/javascript; charset=utf-8");
    std::vector<std::string> chunk_styles;
    for (const auto& path : stored)
        if (std::regex_match(path, std::regex("/assets/TerminalPanel-[A-Za-z0-9_-]{8}\\.css")))
            chunk_styles.push_back(path);
    ASSERT_EQ(chunk_styles.size(), 1u);
    EXPECT_EQ(find_asset(chunk_styles[0])->content_type, "text/css; charset=utf-8");

    std::vector<std::string> expected = {styles[0], scripts[0],     scripts[0] + ".map", "/index.html",
                                         chunk,     chunk + ".map", chunk_styles[0]};
    std::ranges::sort(stored);
    std::ranges::sort(expected);
    EXPECT_EQ(stored, expected);
}

TEST(AssetsTest, EveryStoredEntryIsCompressedAndDecompressesToItsSize) {
    for (const auto& entry : stored_assets()) {
        auto asset = find_asset(entry.path);
        ASSERT_TRUE(asset) << entry.path;
        EXPECT_EQ(asset->bytes.size(), entry.size) << entry.path;
        if (entry.size > 1000) {
            EXPECT_LT(entry.brotli.size(), entry.size / 2) << entry.path;
        }
    }
}

TEST(AssetsTest, UnknownPathsAreNotFound) {
    for (const char* path : {"", "index.html", "/index.htm", "/assets/", "/assets", "/../index.html", "/index.html/",
                             "/INDEX.HTML", "/favicon.ico", "//index.html"})
        EXPECT_FALSE(find_asset(path)) << path;
}

}  // namespace
}  // namespace meshlo::framework::core
