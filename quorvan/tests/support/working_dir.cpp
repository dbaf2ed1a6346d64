/*
 * Makes a uniquely named directory and switches the process into another one, each undone by a
 * destructor that ignores errors.
 */
#include "working_dir.hpp"

#include <stdexcept>
#include <unistd.h>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + "_XXXXXX")).string();
    // mkdtemp fills in the X's in place, so tmpl holds the real name afterwards.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("no temporary directory: " + tmpl);
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

InDir::InDir(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }

InDir::~InDir() {
    std::error_code ec;
    fs::current_path(previous_, ec);
}

}  // namespace testsupport
