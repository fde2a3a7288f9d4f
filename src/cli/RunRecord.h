#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "cli/PairList.h"

namespace zorvel::cli {

// --skip-existing: which results earlier runs made from which inputs, kept
// in a file named .zorvel-made in each result's folder, one line a result:
// its name, the inputs' names, sizes and modification times, the result's
// size and modification time, and the settings. A result counts as made
// when its latest line matches all of these today. Safe from any thread.
class MadeRecord {
public:
    explicit MadeRecord(std::string settings) : settings_(std::move(settings)) {}

    // Throws PlatformError when the folder's record cannot be read.
    bool IsComplete(const PairNames& pair);
    // Notes a result just made; throws PlatformError when it cannot.
    void Add(const PairNames& pair);

    static constexpr const char* kFileName = ".zorvel-made";
    // A longer record is refused (some three million results).
    static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

private:
    // The line a pair would have today, without its newline; empty when a
    // file is missing or a name cannot be kept in a line.
    std::string LineOf(const PairNames& pair) const;
    const std::map<std::string, std::string>& FolderLocked(const std::string& folder);

    const std::string settings_;
    std::mutex mutex_;
    // Per result folder: the latest line of each result name.
    std::map<std::string, std::map<std::string, std::string>> folders_;
};

}  // namespace zorvel::cli
