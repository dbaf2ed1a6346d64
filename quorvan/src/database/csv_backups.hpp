#pragma once
// The CSV backups of the three tables of "memories.db". An import checks the
// whole file before it touches a table and changes it in one transaction; an
// export replaces its target only once every row is written.
#include <optional>
#include <string>

namespace quorvan {

// nullopt on success, else the failure's text (the system's or the
// database's message, or what is wrong with the file and on which line).
using CsvFailure = std::optional<std::string>;

CsvFailure export_settings_file(const std::string& path);
// Every pair of the file in one write; applying them to the running App is
// the caller's business.
CsvFailure import_settings_file(const std::string& path);
CsvFailure export_memories_file(const std::string& path);
CsvFailure import_memories_file(const std::string& path);
CsvFailure export_eibi_file(const std::string& path);
CsvFailure import_eibi_file(const std::string& path);

// The whole file into `text`; a 0-byte file or one that is not UTF-8 fails.
CsvFailure read_backup_text(const std::string& path, std::string& text);

// Whether `path` names "memories.db" or its "-wal" or "-shm" file, by its
// text or by identity (a link, another spelling).
bool is_station_database_path(const std::string& path);

}  // namespace quorvan
