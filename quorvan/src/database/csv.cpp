/*
 * Writes and reads the semicolon dialect. read_csv_records passes over the text once to find where
 * records end and gives each slice to split_csv_line, which undoes the quoting of
 * escape_csv_field. Both readers flip a flag at quotes, so they agree on which separators and line
 * ends are data. A malformed text yields an error and no records.
 */
#include "database/csv.hpp"

namespace quorvan {

// UTF-8 continuation and lead bytes are never ASCII, so working on bytes
// sees the same four special characters as working on characters.

std::string escape_csv_field(std::string_view field) {
    if (field.find_first_of(";\"\n\r") == std::string_view::npos) return std::string(field);
    std::string out;
    out.reserve(field.size() + 2);
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// The text a;"b;""c""" gives the two fields a and b;"c": the outer quotes vanish, the doubled ones
// become one, and the semicolon between them is kept.
std::vector<std::string> split_csv_line(std::string_view line) {
    std::vector<std::string> fields;
    std::string current;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == ';' && !quoted) {
            fields.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            current.clear();
        } else {
            current += c;
        }
    }
    // The last field has no separator after it; an empty line thus gives one empty field.
    fields.push_back(std::move(current));
    return fields;
}

}  // namespace quorvan

namespace quorvan {

std::string csv_line_error(std::size_t line, std::string_view what) {
    return "line " + std::to_string(line) + ": " + std::string(what);
}

CsvRecords read_csv_records(std::string_view text) {
    CsvRecords out;
    std::size_t start = 0, line = 1, start_line = 1;
    bool quoted = false;  // follows split_csv_line: a doubled quote flips twice
    const auto emit = [&](std::size_t end) {
        const std::string_view record = text.substr(start, end - start);
        out.records.push_back({start_line, record.empty(), split_csv_line(record)});
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\n') {
            // Counted inside quotes too, so line numbers match the physical lines of the file.
            ++line;
            if (quoted) continue;
            // The i > start test keeps text[i - 1] in range when the text begins with a line feed.
            emit(i > start && text[i - 1] == '\r' ? i - 1 : i);
            start = i + 1;
            start_line = line;
        } else if (c == '\r' && !quoted && (i + 1 == text.size() || text[i + 1] != '\n')) {
            out.records.clear();
            out.error = csv_line_error(line, "carriage return without line feed");
            return out;
        }
    }
    if (quoted) {
        out.records.clear();
        // Names the line where the unfinished record starts, as the scan has by now run to the end
        // of the text.
        out.error = csv_line_error(start_line, "quote not closed");
        return out;
    }
    if (start < text.size()) emit(text.size());
    return out;
}

}  // namespace quorvan
