// The zip reader over bytes in memory: every method, and the checks of size and CRC-32.
#include <gtest/gtest.h>

#include "base/zip.hpp"
#include "support/zip_builder.hpp"

namespace meshlo {
namespace {

using test::ZipEntry;
using test::ZipMethod;

std::string sample_content() {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the runtime\n";
    return s;
}

TEST(ZipReader, ReadsEveryMethod) {
    const std::string content = sample_content();
    for (auto method : {ZipMethod::stored, ZipMethod::deflate, ZipMethod::bzip2, ZipMethod::zstd, ZipMethod::xz}) {
        auto bytes = test::build_zip({{"dir/file.txt", content, method}});
        auto archive = zip::Archive::open(bytes);
        ASSERT_TRUE(archive) << archive.error().message();
        ASSERT_EQ(archive->entry_count(), 1u);
        auto read = archive->read(0, 1 << 30);
        ASSERT_TRUE(read) << static_cast<int>(method) << ": " << read.error().message();
        EXPECT_EQ(*read, content) << static_cast<int>(method);
    }
}

TEST(ZipReader, RefusesDamagedEntries) {
    const std::string content = sample_content();
    struct Case {
        const char* what;
        ZipEntry entry;
        std::uint64_t max_bytes;
    } cases[] = {
        {"xz crc", {"a", content, ZipMethod::xz, 0100644, std::nullopt, 1234}, 1 << 30},
        {"zstd crc", {"a", content, ZipMethod::zstd, 0100644, std::nullopt, 1234}, 1 << 30},
        {"deflate crc", {"a", content, ZipMethod::deflate, 0100644, std::nullopt, 1234}, 1 << 30},
        {"xz size lie", {"a", content, ZipMethod::xz, 0100644, 100u, std::nullopt}, 1 << 30},
        {"zstd size lie", {"a", content, ZipMethod::zstd, 0100644, 100u, std::nullopt}, 1 << 30},
        {"deflate size lie", {"a", content, ZipMethod::deflate, 0100644, 100u, std::nullopt}, 1 << 30},
        {"over the cap", {"a", content, ZipMethod::zstd}, 1000},
    };
    for (const auto& c : cases) {
        auto bytes = test::build_zip({c.entry});
        auto archive = zip::Archive::open(bytes);
        ASSERT_TRUE(archive) << c.what;
        EXPECT_FALSE(archive->read(0, c.max_bytes)) << c.what;
    }
}

TEST(ZipReader, ReportsNamesWithNulAndLinks) {
    auto bytes = test::build_zip({{std::string("ab\0cd", 5), "x"}, {"link", "target", ZipMethod::stored, 0120777}});
    auto archive = zip::Archive::open(bytes);
    ASSERT_TRUE(archive);
    auto first = archive->entry(0), second = archive->entry(1);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->name_has_nul);
    EXPECT_FALSE(first->is_symlink());
    EXPECT_FALSE(second->name_has_nul);
    EXPECT_TRUE(second->is_symlink());
}

TEST(ZipReader, NotAZipArchive) {
    auto archive = zip::Archive::open(std::string(2000, 'x'));
    ASSERT_FALSE(archive);
    EXPECT_EQ(archive.error().message(), "Not a zip archive");
}

}  // namespace
}  // namespace meshlo
