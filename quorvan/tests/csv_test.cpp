#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/csv.hpp"

namespace quorvan {
namespace {

using Fields = std::vector<std::string>;

TEST(CsvDialect, EscapeQuotesOnlyWhenNeeded) {
    struct Case {
        std::string field;
        std::string written;
    };
    const Case cases[] = {
        {"", ""},
        {"Radio 292 abc", "Radio 292 abc"},
        {" a, b\t", " a, b\t"},
        {"a;b", "\"a;b\""},
        {"5\" dipole", "\"5\"\" dipole\""},
        {"line\nend", "\"line\nend\""},
        {"cr\r", "\"cr\r\""},
        {"\"", "\"\"\"\""},
        {"📻 RADIODIFFUSION", "📻 RADIODIFFUSION"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_csv_field(c.field), c.written) << c.field;
}

TEST(CsvDialect, SplitFollowsQuotes) {
    struct Case {
        std::string line;
        Fields fields;
    };
    const Case cases[] = {
        {"", {""}},
        {"a;b;", {"a", "b", ""}},
        {";;", {"", "", ""}},
        {"\"x;y\"", {"x;y"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"\"", {""}},
        {"ab\"c;d\"e", {"abc;de"}},
        {"\"a;b", {"a;b"}},
        {" a ; b", {" a ", " b"}},
        {"7074000;FT8 \"Europe\";USB", {"7074000", "FT8 Europe", "USB"}},
        {"é;\"ü\"", {"é", "ü"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_csv_line(c.line), c.fields) << c.line;
}

TEST(CsvDialect, EscapedFieldSplitsBackToItself) {
    for (const std::string t : {"", "plain", "a;b", "\"", "\"\"", ";\";", " 5\" dipole ", "✈️ ;x"})
        EXPECT_EQ(split_csv_line(escape_csv_field(t)), Fields{t}) << t;
}

}  // namespace
}  // namespace quorvan
