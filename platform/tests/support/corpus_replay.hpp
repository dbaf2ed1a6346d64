#pragma once
// Replays a fuzz corpus through its entries, so a finding kept in the corpus
// stays a test of the normal build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace testsupport {

// Every folder of <source>/<program>/fuzz/corpus must be an entry and every
// entry a folder holding at least one input; each input runs through its entry.
template <typename Entries>
void replay_corpus(const char* program, const Entries& entries) {
    const char* source = std::getenv("STATION_SOURCE_DIR");
    ASSERT_TRUE(source && *source) << "STATION_SOURCE_DIR";
    const std::filesystem::path corpus = std::filesystem::path(source) / program / "fuzz" / "corpus";
    std::set<std::string> folders, names;
    for (const auto& d : std::filesystem::directory_iterator(corpus))
        if (d.is_directory()) folders.insert(d.path().filename().string());
    for (const auto& e : entries) names.insert(std::string(e.name));
    EXPECT_EQ(folders, names);
    for (const auto& e : entries) {
        std::size_t replayed = 0;
        const auto folder = corpus / std::string(e.name);
        if (!std::filesystem::is_directory(folder)) continue;
        for (const auto& f : std::filesystem::directory_iterator(folder)) {
            std::ifstream in(f.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            SCOPED_TRACE(f.path().string());
            e.run(std::span<const std::uint8_t>(bytes));
            ++replayed;
        }
        EXPECT_GT(replayed, 0u) << e.name;
    }
}

}  // namespace testsupport
