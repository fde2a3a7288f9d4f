#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/PairSettings.h"

namespace zorvel::pipeline {

// A set of pairs that cannot be made as asked: an unreadable or malformed
// list, an unreadable folder, folders without pictures or with lists of
// different lengths, results that would overwrite each other.
class PairListError : public std::runtime_error {
public:
    explicit PairListError(const std::string& message) : std::runtime_error(message) {}
};

// A picture of a folder that found no partner, and why.
struct Unpaired {
    std::string file;
    std::string reason;
    // "FILE: reason", for messages.
    std::string Text() const { return file + ": " + reason; }
};

// Folder pictures paired by name: the same name without extension (letter
// case aside), else the same once a left/right mark at the end is taken off
// (_l/_r, -l/-r, .l/.r, with "left"/"right" as well). Pictures whose name is
// shared by several on a side, or that have no partner, go to `unpaired`.
std::vector<PairNames> PairByName(const std::vector<std::string>& lefts, const std::vector<std::string>& rights,
                                  std::vector<Unpaired>& unpaired);

// The pairs of a list file's text: one LEFT<tab>RIGHT[<tab>OUTPUT] or one
// STEREO_FILE a line.
std::vector<PairNames> ParsePairList(const std::string& text, const std::string& listName);

// The pairs of a list file, which must list some. A list names no picture
// on standard input: there, - is a file of that name.
std::vector<PairNames> ReadPairListFile(const std::string& fileName);

// Where the result of a file holding both views goes by default: beside it,
// as NAME_anaglyph.bmp.
std::string StereoOutputName(const std::string& fileName);

// The pictures of a folder as the folder pairing counts them, sorted; files
// holding both views (.mpo, .jps) among them.
std::vector<std::string> FolderPictures(const std::string& folder);

// A folder of files holding both views, each a pair by itself; with
// everyPicture (a layout given to cut them), every picture of the folder.
std::vector<PairNames> StereoFolderPairs(const std::string& folder, bool everyPicture);

// The pictures of a left and a right folder, paired by their place in the
// sorted lists or, with byName, by PairByName (the pictures left alone then
// go to unpaired). A file holding both views is a pair by itself, made after
// the others.
std::vector<PairNames> FolderPairs(const std::string& leftFolder, const std::string& rightFolder, bool byName,
                                   std::vector<Unpaired>* unpaired);

// Results that were not named one by one go to the folder, with their names.
void PlaceResultsIn(std::vector<PairNames>& pairs, const std::string& folder);

}  // namespace zorvel::pipeline
