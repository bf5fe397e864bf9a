// Download addresses: how they are read, what is fetched, and which may be fetched at all.
#include <gtest/gtest.h>

#include "project_sync/maker_api.hpp"
#include "project_sync/url.hpp"

namespace meshlo::project_sync {
namespace {

TEST(DownloadUrl, HttpAddressesComeOutInNormalForm) {
    struct Case {
        const char* text;
        const char* fetched;
    };
    const Case cases[] = {
        {"https://Files.Example.TEST/pkg.zip", "https://files.example.test/pkg.zip"},
        {"  https://h/a\tb\n  ", "https://h/ab"},
        {"HTTP://LOCALHOST:8080/x", "http://localhost:8080/x"},
        {"http://127.0.0.1:80/x", "http://127.0.0.1/x"},
        {"https://h:443", "https://h/"},
        {"http://0x7f.1/x", "http://127.0.0.1/x"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://0177.0.0.01/", "http://127.0.0.1/"},
        {"http://127.0.0.1./", "http://127.0.0.1/"},
        {"http://[0:0:0:0:0:0:0:1]:9000/p", "http://[::1]:9000/p"},
        {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
        {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
        {"http://%6C%6Fcalhost/", "http://localhost/"},
        {"https:\\\\h\\a\\b", "https://h/a/b"},
        {"https:h/a", "https://h/a"},
        {"https://h/a/./b/../c/%2e%2E/d", "https://h/a/d"},
        {"https://h/a/..", "https://h/"},
        {"https://h/a b\"<>`{}", "https://h/a%20b%22%3C%3E%60%7B%7D"},
        {"https://h/\xC3\xA9?q=\xC3\xA9 'x'#frag", "https://h/%C3%A9?q=%C3%A9%20%27x%27"},
        {"https://user:p@ss:w@rd@h/x", "https://user:p%40ss%3Aw%40rd@h/x"},
        {"https://user@h/", "https://user@h/"},
        {"https://h/?", "https://h/?"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.text);
        ASSERT_TRUE(url) << c.text << ": " << url.error().message();
        EXPECT_EQ(url->fetch_address(), c.fetched) << c.text;
    }
}

TEST(DownloadUrl, MalformedAddressesDoNotParse) {
    for (const char* text : {"",
                             "   ",
                             "not a url",
                             "/relative/path",
                             "//host/x",
                             "1http://h/",
                             "https://",
                             "https://:443/",
                             "http://user@/",
                             "http://h:port/",
                             "http://h:65536/",
                             "http://h:1:2/",
                             "http://a b/",
                             "http://a%20b/",
                             "http://a<b/",
                             "http://h^/",
                             "http://\xC3\xA9.test/",
                             "http://256.0.0.1/",
                             "http://1.2.3.4.5/",
                             "http://0x100000000/",
                             "http://1.2.3.08/",
                             "http://1..2/",
                             "http://[::1/",
                             "http://[::1]x/",
                             "http://[1:2:3:4:5:6:7:8:9]/",
                             "http://[1::2::3]/",
                             "http://[::1.2.3]/",
                             "http://[::01.2.3.4]/",
                             "http://[g::1]/"}) {
        EXPECT_FALSE(parse_url(text)) << text;
    }
}

TEST(DownloadUrl, OnlyHttpsOrLoopbackHttpIsSafe) {
    struct Case {
        const char* text;
        bool safe;
    };
    const Case cases[] = {
        {"https://files.example.test/pkg.zip?sig=abc", true},
        {"https://127.0.0.2:1/x", true},
        {"HTTPS://anything", true},
        {"http://localhost:8080/pkg.zip", true},
        {"http://LOCALHOST/pkg.zip", true},
        {"http://127.0.0.1/pkg.zip", true},
        {"http://0x7f.0.0.1/pkg.zip", true},
        {"http://[::1]:9000/pkg.zip", true},
        {"http://[0::1]/", true},
        {"http://user:secret@127.0.0.1/x", true},
        {"http://127.0.0.2/pkg.zip", false},
        {"http://localhost.example/pkg.zip", false},
        {"http://localhost./pkg.zip", false},
        {"http://files.example.test/pkg.zip", false},
        {"http://[::2]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"ftp://127.0.0.1/pkg.zip", false},
        {"file:///etc/passwd", false},
        {"ws://localhost/", false},
        {"localhost:8080/pkg.zip", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(is_safe_download_url(*url), c.safe) << c.text;
    }
}

}  // namespace
}  // namespace meshlo::project_sync
