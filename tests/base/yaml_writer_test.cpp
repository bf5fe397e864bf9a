// The YAML writer: texts that would read back as something else are quoted, and text that
// is not UTF-8 is refused with a problem to report.
#include <gtest/gtest.h>

#include "base/yaml_writer.hpp"

namespace meshlo {
namespace {

std::string mapping_of(const std::vector<std::pair<std::string, std::string>>& pairs) {
    YamlWriter w;
    bool ok = w.begin() && w.begin_mapping();
    for (const auto& [key, value] : pairs) ok = ok && w.scalar(key) && w.scalar(value);
    ok = ok && w.end_mapping() && w.end();
    return ok ? w.take() : "<" + w.problem() + ">";
}

TEST(YamlWriter, QuotesTheValueAndMergeKeysOfYaml11) {
    EXPECT_EQ(mapping_of({{"=", "<<"}, {"<<", "="}, {"a=b", "<<x"}}), "'=': '<<'\n'<<': '='\na=b: <<x\n");
}

TEST(YamlWriter, RefusesTextThatIsNotUtf8) {
    for (const std::string bad : {"\xFF", "caf\xC3", "\xED\xA0\x80"}) {
        EXPECT_EQ(mapping_of({{"key", "ok"}, {"value", bad}}), "<a text to write is not UTF-8>");
        EXPECT_EQ(mapping_of({{bad, "value"}}), "<a text to write is not UTF-8>");
    }
}

}  // namespace
}  // namespace meshlo
