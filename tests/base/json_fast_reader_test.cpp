// The fast reader reads the texts the JSON kit reads, and writes them back as the kit does.
#include <gtest/gtest.h>

#include <random>

#include "base/json.hpp"
#include "base/json_fast_reader.hpp"

using namespace meshlo;

namespace {

// Nothing is written when read refuses the text, so nullopt means refused. The caller's reader is
// used as it stands, whatever it read before.
std::optional<std::string> through_reader(json::FastReader& reader, const std::string& text) {
    if (!reader.read(text)) return std::nullopt;
    std::string out;
    reader.write_sorted(out);
    return out;
}

struct Case {
    std::string text;
    std::optional<std::string> written;  // none: not read
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// It prints the input with unprintable bytes escaped.
void PrintTo(const Case& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class FastReaderCases : public ::testing::TestWithParam<Case> {};

TEST_P(FastReaderCases, ReadsAndWritesAsTabled) {
    // A bound of 4 lets the table's [[[[1]]]] through and refuses the same text with one more pair
    // of brackets.
    json::FastReader reader(4);
    EXPECT_EQ(through_reader(reader, GetParam().text), GetParam().written);
}

// Objects come back with their keys in byte order and a repeated key holding its last value: b:1,
// a, b:2 becomes a, b:2, and E (0x45) precedes e (0x65), which precedes é (0xC3). The sign of zero
// survives in -0.0 but not in the integer -0. Explicit lengths keep the NUL bytes in the inputs.
INSTANTIATE_TEST_SUITE_P(
    Table, FastReaderCases,
    ::testing::Values(Case{R"( {"b":1,"a":{"z":[true,false,null],"y":"s"},"b":2} )",
                           R"({"a":{"y":"s","z":[true,false,null]},"b":2})"},
                      Case{R"({"\u00e9":1,"e":2,"E":3,"":4})", "{\"\":4,\"E\":3,\"e\":2,\"\xc3\xa9\":1}"},
                      Case{R"(["\ud83d\ude00","\u0000\/\"\\\b\f\n\r\t\u001f","\u007f"])",
                           "[\"\xf0\x9f\x98\x80\",\"\\u0000/\\\"\\\\\\b\\f\\n\\r\\t\\u001f\",\"\x7f\"]"},
                      Case{R"([0,-0,-0.0,1.0,1E2,0.1,1e-7,1.5e308,5e-324,-9223372036854775808,18446744073709551615])",
                           "[0,0,-0.0,1.0,100.0,0.1,1e-07,1.5e+308,5e-324,-9223372036854775808,18446744073709551615]"},
                      // Beyond 64 bits the kit reads a floating-point number.
                      Case{R"([18446744073709551616,-9223372036854775809,123456789012345678901234567890])",
                           "[1.8446744073709552e+19,-9.223372036854776e+18,1.2345678901234568e+29]"},
                      Case{R"("text")", R"("text")"}, Case{"[[[[1]]]]", "[[[[1]]]]"},
                      Case{"[[[[[1]]]]]", std::nullopt},  // deeper than 4
                      Case{"[[[[[18446744073709551616]]]]]", std::nullopt},
                      Case{"\xEF\xBB\xBF{\"a\":1}", std::nullopt},  // a byte-order mark is not JSON
                      Case{"{} {}", std::nullopt}, Case{"{\"a\":1}\x0b", std::nullopt},
                      Case{std::string("{\"a\":1}\0", 8), std::nullopt},
                      Case{std::string("{\"a\":\"\0\"}", 9), std::nullopt}, Case{R"({"a":"\ud800"})", std::nullopt},
                      Case{R"({"a":"\udc00"})", std::nullopt}, Case{R"({"a":"\ud800\u0041"})", std::nullopt},
                      Case{"{\"a\":\"\x01\"}", std::nullopt}, Case{R"({"a":1e400})", std::nullopt},
                      Case{R"([01])", std::nullopt}, Case{R"([1.])", std::nullopt}, Case{R"([.5])", std::nullopt},
                      Case{R"([+1])", std::nullopt}, Case{R"([NaN])", std::nullopt}, Case{R"([truex])", std::nullopt},
                      Case{R"([1,])", std::nullopt}, Case{R"({"a":1,})", std::nullopt}, Case{R"({"a"})", std::nullopt},
                      Case{R"(["\x"])", std::nullopt}, Case{"", std::nullopt}, Case{" ", std::nullopt},
                      Case{"plain prose", std::nullopt}));

TEST(FastReader, FindsTheLastStringMemberOfAnObject) {
    // One reader serves several texts, so each answer has to come from the latest read.
    json::FastReader reader(8);
    ASSERT_TRUE(reader.read(R"({"type":"a","type":"b","n":1})"));
    EXPECT_EQ(reader.root_string("type"), "b");
    EXPECT_EQ(reader.root_string("n"), std::nullopt);
    // The last member decides even when it is not a string: the earlier "a" must not show through.
    ASSERT_TRUE(reader.read(R"({"type":"a","type":2})"));
    EXPECT_EQ(reader.root_string("type"), std::nullopt);
    // The root is an array, so the string in it is no member.
    ASSERT_TRUE(reader.read(R"(["type"])"));
    EXPECT_EQ(reader.root_string("type"), std::nullopt);
    // A number beyond 64 bits elsewhere in the object does not disturb the lookup.
    ASSERT_TRUE(reader.read(R"({"type":"big","n":18446744073709551616})"));
    EXPECT_EQ(reader.root_string("type"), "big");
}

// Random documents, written compact by the kit from an ordered tree (so keys come in any
// order and repeat), read back by the kit and by the fast reader.
TEST(FastReader, AgreesWithTheKitOnRandomDocuments) {
    std::mt19937_64 random(5);
    // "type" stands twice, which makes repeated keys within one object likelier.
    const std::vector<std::string> keys{"type", "a", "b", "\xc3\xa9", "A", "", "type"};
    // Held in a std::function and captured by reference, so that the lambda can call itself.
    std::function<std::string(int)> document = [&](int depth) -> std::string {
        // Cases 5 and 6 are the containers. From depth 4 on they are out of reach, so the
        // recursion ends and at most four containers nest, far below the reader's bound of 64.
        switch (random() % (depth > 3 ? 5 : 7)) {
            case 0:
                // The cast makes about half of these numbers negative; case 4 writes the unsigned
                // range, up to 18446744073709551615.
                return std::to_string(static_cast<std::int64_t>(random()));
            case 1:
                // Scales an integer from -50000 to 49999 by a power of two from 2^-40 to 2^39,
                // which stays finite, so the kit can write it as a number.
                return json::Value(std::ldexp(static_cast<double>(random() % 100000) - 50000, int(random() % 80) - 40))
                    .dump();
            case 2: {
                const std::string bytes = "ab\"\\\n\x01\xc3\xa9/ ";  // é may be cut: the kit replaces it
                std::string s;
                for (int i = int(random() % 12); i > 0; --i) s += bytes[random() % bytes.size()];
                return json::compact(json::Value(s));
            }
            case 3:
                return random() % 2 ? "true" : "null";
            case 4:
                return std::to_string(random());
            case 5: {
                std::string out = "[";
                // i counts down to 1, so a comma follows each element but the last: with three
                // elements, after i = 3 and i = 2.
                for (int i = int(random() % 4); i > 0; --i) out += document(depth + 1) + (i > 1 ? "," : "");
                return out + "]";
            }
            default: {
                std::string out = "{";
                // Members go straight into the text, since a json::Value object would lose the
                // repeated keys.
                for (int i = int(random() % 5); i > 0; --i)
                    out += json::Value(keys[random() % keys.size()]).dump() + ":" + document(depth + 1) +
                           (i > 1 ? "," : "");
                return out + "}";
            }
        }
    };
    json::FastReader reader(64);
    for (int round = 0; round < 2000; ++round) {
        std::string text = document(0);
        // Parsed without exceptions: a syntax error gives a discarded value, so the next line
        // checks the generator itself.
        auto kit = json::Value::parse(text, nullptr, false);
        ASSERT_FALSE(kit.is_discarded()) << text;
        EXPECT_EQ(through_reader(reader, text), json::compact(kit)) << text;
    }
}

}  // namespace
