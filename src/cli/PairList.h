#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace zorvel::cli {

struct PairNames {
    std::string left;
    std::string right;
    std::string output;
};

// The pairs a call asks for, with their result names. Throws UsageError for
// an unreadable or malformed list file (naming the line), an unreadable
// folder, folders without pictures or with lists of different lengths, and
// two pairs that would write the same result file.
std::vector<PairNames> PairsOf(const CommandLine& line);

// The pairs of a list file's text: one LEFT<tab>RIGHT[<tab>OUTPUT] a line.
std::vector<PairNames> ParsePairList(const std::string& text, const std::string& listName);

// The pictures of a folder as the folder pairing counts them, sorted.
std::vector<std::string> FolderPictures(const std::string& folder);

}  // namespace zorvel::cli
