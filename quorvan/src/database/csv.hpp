#pragma once
// The ";" CSV dialect of the backups: quote a field only when it must be.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan {

// The field as written: quoted, inner quotes doubled, only when it holds
// ";", a double quote, a line feed or a carriage return.
std::string escape_csv_field(std::string_view field);

// The fields of one record (without its line end); never empty.
std::vector<std::string> split_csv_line(std::string_view line);

struct CsvRecord {
    std::size_t line = 0;  // physical line it starts on, from 1
    bool blank = false;    // nothing between its line ends
    std::vector<std::string> fields;
};

struct CsvRecords {
    std::vector<CsvRecord> records;
    std::optional<std::string> error;  // set when the text is malformed
};

// A whole file's records. A record ends at a line feed (a carriage return
// just before it dropped) outside quotes, so quoted line ends are read back
// as written; a carriage return alone outside quotes, or a quote still open
// at the end, makes the text malformed. A final line feed starts no record.
CsvRecords read_csv_records(std::string_view text);

// "line N: what", the form of every complaint about a backup's contents.
std::string csv_line_error(std::size_t line, std::string_view what);

}  // namespace quorvan
