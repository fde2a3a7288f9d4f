#pragma once

#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "pipeline/PairSettings.h"

namespace zorvel::cli {

using pipeline::PairNames;

// A picture of a folder that found no partner, and why.
struct Unpaired {
    std::string file;
    std::string reason;
    // "FILE: reason", for messages.
    std::string Text() const { return file + ": " + reason; }
};

// The pairs a call asks for, with their result names. Throws UsageError for
// an unreadable or malformed list file (naming the line), an unreadable
// folder, folders without pictures or with lists of different lengths, and
// results that CheckOutputs refuses.
// With --match name, the pictures that found no partner (or more than one)
// go to `unpaired` instead of failing the call.
std::vector<PairNames> PairsOf(const CommandLine& line, std::vector<Unpaired>* unpaired = nullptr);

// Folder pictures paired by name: the same name without extension (letter
// case aside), else the same once a left/right mark at the end is taken off
// (_l/_r, -l/-r, .l/.r, with "left"/"right" as well). Pictures whose name is
// shared by several on a side, or that have no partner, go to `unpaired`.
std::vector<PairNames> PairByName(const std::vector<std::string>& lefts, const std::vector<std::string>& rights,
                                  std::vector<Unpaired>& unpaired);

// The pairs of a list file's text: one LEFT<tab>RIGHT[<tab>OUTPUT] or one
// STEREO_FILE a line.
std::vector<PairNames> ParsePairList(const std::string& text, const std::string& listName);

// Where the result of a file holding both views goes by default: beside it,
// as NAME_anaglyph.bmp.
std::string StereoOutputName(const std::string& fileName);

// The pictures of a folder as the folder pairing counts them, sorted; files
// holding both views (.mpo, .jps) among them.
std::vector<std::string> FolderPictures(const std::string& folder);

}  // namespace zorvel::cli
