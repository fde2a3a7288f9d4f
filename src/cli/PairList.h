#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "pipeline/PairFolders.h"
#include "pipeline/PairSettings.h"

namespace zorvel::cli {

using pipeline::PairByName;
using pipeline::PairNames;
using pipeline::StereoOutputName;
using pipeline::Unpaired;

// The pairs a call asks for, with their result names. Throws UsageError for
// an unreadable or malformed list file (naming the line), an unreadable
// folder, folders without pictures or with lists of different lengths, and
// results that CheckOutputs refuses.
// With --match name, the pictures that found no partner (or more than one)
// go to `unpaired` instead of failing the call.
std::vector<PairNames> PairsOf(const CommandLine& line, std::vector<Unpaired>* unpaired = nullptr);

// The pipeline's pairing, its errors turned into UsageError.
std::vector<PairNames> ParsePairList(const std::string& text, const std::string& listName);
std::vector<std::string> FolderPictures(const std::string& folder);

}  // namespace zorvel::cli
