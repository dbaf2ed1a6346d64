/*
 * Checks the semicolon-separated CSV dialect on texts in memory, from the smallest unit up. Single
 * fields and lines come first, through escape_csv_field and split_csv_line, then whole texts
 * through read_csv_records, which yields either records with their line numbers or an error and no
 * records. A round trip with random fields finally ties writing and reading together.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "database/csv.hpp"

namespace quorvan {
namespace {

using Fields = std::vector<std::string>;

// A semicolon, a quote, a CR or an LF makes a field quoted, and inner quotes are doubled: 5"
// dipole is written as "5"" dipole". Commas, tabs and outer spaces need no quoting.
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

// A quote may open in the middle of a field: in ab"c;d"e the semicolon is text and the result is
// the single field abc;de. A trailing semicolon adds an empty last field, and an empty line is one
// empty field. An unclosed quote is tolerated here, while read_csv_records refuses it.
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


struct Record {
    std::size_t line;
    bool blank;
    Fields fields;
    bool operator==(const Record&) const = default;
};

std::vector<Record> records_of(const CsvRecords& r) {
    std::vector<Record> out;
    for (const auto& rec : r.records) out.push_back({rec.line, rec.blank, rec.fields});
    return out;
}

// A CR is dropped only as part of a CR LF outside quotes; inside quotes it is kept. A blank line
// stays in the list as a record marked blank, the last line needs no line feed, and a byte order
// mark remains part of the first field.
TEST(CsvRecords, EndAtLineFeedsOutsideQuotes) {
    struct Case {
        std::string text;
        std::vector<Record> records;
    };
    const Case cases[] = {
        {"", {}},
        {"key;value\n", {{1, false, {"key", "value"}}}},
        {"h\r\na;b\r\nlast", {{1, false, {"h"}}, {2, false, {"a", "b"}}, {3, false, {"last"}}}},
        {"h\n\nx\n", {{1, false, {"h"}}, {2, true, {""}}, {3, false, {"x"}}}},
        {"h\n\"a\nb\";c\nd\n", {{1, false, {"h"}}, {2, false, {"a\nb", "c"}}, {4, false, {"d"}}}},
        {"\"cr\r\nlf\"\n", {{1, false, {"cr\r\nlf"}}}},
        {"\"lone\r\"\n", {{1, false, {"lone\r"}}}},
        {"\"5\"\" dipole\";\"\"\"\"\n", {{1, false, {"5\" dipole", "\""}}}},
        {"\xEF\xBB\xBFkey;value\n", {{1, false, {"\xEF\xBB\xBFkey", "value"}}}},
    };
    for (const auto& c : cases) {
        const CsvRecords r = read_csv_records(c.text);
        EXPECT_FALSE(r.error) << c.text << ": " << *r.error;
        EXPECT_EQ(records_of(r), c.records) << c.text;
    }
}

TEST(CsvRecords, StrayCarriageReturnOrOpenQuoteIsMalformed) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"key;value\ra;b\r", "line 1: carriage return without line feed"},
        {"h\na;b\rc\n", "line 2: carriage return without line feed"},
        {"h\nend\r", "line 2: carriage return without line feed"},
        {"h\n\"open;b\n", "line 2: quote not closed"},
        {"h\nx\n\"a\n\nb", "line 3: quote not closed"},
    };
    for (const auto& c : cases) {
        const CsvRecords r = read_csv_records(c.text);
        EXPECT_EQ(r.error.value_or("none"), c.error) << c.text;
        // Records read before the error are not handed out, so a caller cannot take half a file.
        EXPECT_TRUE(r.records.empty());
    }
}

TEST(CsvRecords, RandomRecordsWrittenAndReadBackGiveTheSameFields) {
    const std::string pieces[] = {"a", "Z", ";", "\"", "\r", "\n", "\r\n", " ", "📻", "é", "✈️", ""};
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 random(19);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), count(0, 6), width(1, 5);
    for (int round = 0; round < 300; ++round) {
        std::vector<Fields> written;
        std::string text;
        for (std::size_t r = 0, n = width(random); r < n; ++r) {
            Fields fields(width(random));
            std::string line;
            for (auto& f : fields) {
                for (std::size_t k = count(random); k > 0; --k) f += pieces[piece(random)];
                // The address check is needed because the first field may be empty. For the fields
                // "" and "a" the line is still empty at the second one, yet it must become ";a".
                if (!line.empty() || &f != &fields.front()) line += ';';
                line += escape_csv_field(f);
            }
            // An empty record reads back as a blank line: never written by the exporters.
            if (line.empty()) continue;
            written.push_back(fields);
            text += line + "\n";
        }
        const CsvRecords read = read_csv_records(text);
        ASSERT_FALSE(read.error) << text;
        // Fields may contain line feeds, so this count also shows that quoted ones did not split a
        // record.
        ASSERT_EQ(read.records.size(), written.size()) << text;
        for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(read.records[i].fields, written[i]) << text;
    }
}

}  // namespace
}  // namespace quorvan
