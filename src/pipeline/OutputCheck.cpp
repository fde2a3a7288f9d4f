/*
 * Checks a run's pairs in two passes over one map. The first pass files each pair's output, with
 * that pair's index, under a key that names the file, and it stops at the first output already
 * filed. The second pass looks up every left and right picture in that map and stops at one that
 * is another pair's output. KeyOf builds the keys, so the spellings, links and relative paths of
 * one file meet in one entry.
 */
#include "pipeline/OutputCheck.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace zorvel::pipeline {

namespace {

// What names one file whatever the spelling: the device and inode of a file
// that exists (so that links count as well), otherwise the real path of its
// folder and its name.
struct FileKey {
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;

    // Keys from stat carry an empty path, and keys from realpath carry a zero device and inode, so
    // each kind is ordered among its own kind.
    bool operator<(const FileKey& other) const
    {
        if (device != other.device) return device < other.device;
        if (inode != other.inode) return inode < other.inode;
        return path < other.path;
    }
};

FileKey KeyOf(const std::string& name)
{
    struct stat info {};
    // stat follows symbolic links, and hard links share an inode, so every name of an existing
    // file gives the same key.
    if (::stat(name.c_str(), &info) == 0) return FileKey{info.st_dev, info.st_ino, {}};
    const auto slash = name.find_last_of('/');
    // For example "a/b.bmp" gives folder "a", "b.bmp" gives ".", and "/b.bmp" gives "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved)) return FileKey{0, 0, std::string(resolved) + "/" + file};
    return FileKey{0, 0, name};  // a folder that does not exist: the write fails anyway
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string PairText(const PairNames& pair) { return Quoted(pair.Names()); }

}  // namespace

void CheckOutputs(const std::vector<PairNames>& pairs)
{
    std::map<FileKey, std::size_t> outputs;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // emplace leaves the entry alone when the key is already there, and at then points to the
        // first pair that writes the file.
        const auto [at, added] = outputs.emplace(KeyOf(pairs[i].output), i);
        if (!added) {
            const PairNames& first = pairs[at->second];
            const std::string names = first.output == pairs[i].output
                                          ? Quoted(pairs[i].output)
                                          : Quoted(first.output) + " and " + Quoted(pairs[i].output) + ", one file";
            throw PairListError(PairText(first) + " and " + PairText(pairs[i]) + " would both be written to " + names);
        }
    }
    for (std::size_t i = 0; i < pairs.size(); ++i)
        for (const std::string* input : {&pairs[i].left, &pairs[i].right}) {
            if (input->empty() || *input == kStandardStream) continue;
            const auto at = outputs.find(KeyOf(*input));
            // A pair may replace its own picture; only another pair's result is refused.
            if (at == outputs.end() || at->second == i) continue;
            const PairNames& writer = pairs[at->second];
            throw PairListError("the result of " + PairText(writer) + ", " + Quoted(writer.output) +
                             ", is also a picture of " + PairText(pairs[i]));
        }
}

}  // namespace zorvel::pipeline
