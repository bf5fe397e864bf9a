// The stream the asset scheme answers with: every byte comes out in order, the pages
// already read go back to the system while the rest is still to come, and the page gets a
// large body about as fast as from a bare scheme handler.
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "framework/gtk/releasing_stream.hpp"
#include "shell/bare_scheme_view.hpp"
#include "shell/page_harness.hpp"
#include "support/sample_text.hpp"

namespace meshlo::test {
namespace {

// How many of the whole pages in [from, to) are resident.
std::size_t resident_pages(const char* from, const char* to) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto start = (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page;
    auto end = reinterpret_cast<std::uintptr_t>(to) / page * page;
    if (end <= start) return 0;
    std::vector<unsigned char> pages((end - start) / page);
    if (::mincore(reinterpret_cast<void*>(start), end - start, pages.data()) != 0) return SIZE_MAX;
    return static_cast<std::size_t>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

TEST(ReleasingStream, GivesEveryByteInOrderAndReleasesWhatWasRead) {
    std::string text(4 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    const std::string expected = text;
    const char* buffer = text.data();  // the heap buffer moves into the stream with the string
    GInputStream* stream = framework::gtk::releasing_stream_new(std::move(text));
    const char* half = buffer + expected.size() / 2;
    ASSERT_GT(resident_pages(buffer, half), 0u);

    std::string out;
    char chunk[10000];  // not a multiple of the page size
    while (out.size() < expected.size() / 2) {
        gssize n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
        ASSERT_GT(n, 0);
        out.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(resident_pages(buffer, buffer + out.size()), 0u);
    EXPECT_GT(resident_pages(buffer + out.size() + 8192, buffer + expected.size()), 0u);

    for (gssize n; (n = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr)) > 0;)
        out.append(chunk, static_cast<std::size_t>(n));
    EXPECT_TRUE(out == expected);
    EXPECT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
    g_object_unref(stream);

    // A body smaller than a page comes out whole too.
    GInputStream* small = framework::gtk::releasing_stream_new("small body");
    EXPECT_EQ(g_input_stream_read(small, chunk, sizeof chunk, nullptr, nullptr), 10);
    EXPECT_EQ(std::string(chunk, 10), "small body");
    EXPECT_EQ(g_input_stream_read(small, chunk, sizeof chunk, nullptr, nullptr), 0);
    g_object_unref(small);
}

TEST(AssetScheme, ServesALargeBodyAboutAsFastAsABareSchemeHandler) {
    const std::string body = sample_text(4 * 1024 * 1024);
    PageHarness page{{{"/index.html", {"text/html; charset=utf-8", "<!doctype html><p>ours</p>"}},
                      {"/big.bin", {"application/octet-stream", body}}}};
    BareSchemeView floor({{"/index.html", "<!doctype html><p>floor</p>"}, {"/big", body}});
    ASSERT_TRUE(page.wait_loaded());
    ASSERT_TRUE(floor.wait_loaded());
    // The best of a few, taken in turns, so that a busy machine slows both alike. Our page's
    // loop polls as a busy program's does; the floor's waits for its sources.
    double ours = 1e9, bare = 1e9;
    for (int i = 0; i < 2; ++i) {
        double a = page.run(timed_fetch_script("/big.bin", body.size())).get<double>();
        double b = floor.run(timed_fetch_script("floor:///big", body.size())).get<double>();
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        ours = std::min(ours, a);
        bare = std::min(bare, b);
    }
    EXPECT_LT(ours, 4 * bare + 150) << "ours " << ours << " ms, a bare scheme handler " << bare << " ms";
}

}  // namespace
}  // namespace meshlo::test
