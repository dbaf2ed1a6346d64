#pragma once
// The ";" CSV dialect of the backups: quote a field only when it must be.
#include <string>
#include <string_view>
#include <vector>

namespace quorvan {

// The field as written: quoted, inner quotes doubled, only when it holds
// ";", a double quote, a line feed or a carriage return.
std::string escape_csv_field(std::string_view field);

// The fields of one line (without its line end); never empty.
std::vector<std::string> split_csv_line(std::string_view line);

}  // namespace quorvan
