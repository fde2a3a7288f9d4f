#include "cli/RunRecord.h"

#include <fstream>

#include <sys/stat.h>

#include "cli/CommandLine.h"
#include "cli/Report.h"

namespace zorvel::cli {

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "SIZE MTIME_NANOSECONDS" of a regular file, empty when there is none.
std::string Stamp(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return std::to_string(info.st_size) + " " +
           std::to_string(static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec);
}

}  // namespace

std::string MadeRecord::LineOf(const PairNames& pair) const
{
    for (const std::string* name : {&pair.left, &pair.right, &pair.output}) {
        if (name->find_first_of("\t\n") != std::string::npos) return {};
        // Standard input or output has no size and time of its own to trust.
        if (*name == kStandardStream) return {};
    }
    const std::string left = Stamp(pair.left), output = Stamp(pair.output);
    const std::string right = pair.OneFile() ? std::string("both views in one file") : Stamp(pair.right);
    if (left.empty() || right.empty() || output.empty()) return {};
    return NameOf(pair.output) + "\t" + pair.left + "\t" + left + "\t" + pair.right + "\t" + right + "\t" + output +
           "\t" + settings_;
}

const std::map<std::string, std::string>& MadeRecord::FolderLocked(const std::string& folder)
{
    const auto known = folders_.find(folder);
    if (known != folders_.end()) return known->second;
    std::map<std::string, std::string>& lines = folders_[folder];
    std::ifstream in(folder + kFileName, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        // A line cut short by a killed writer has too few fields and matches nothing.
        const auto tab = line.find('\t');
        if (tab != std::string::npos) lines[line.substr(0, tab)] = line;
    }
    return lines;
}

bool MadeRecord::IsComplete(const PairNames& pair)
{
    const std::string today = LineOf(pair);
    if (today.empty()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& lines = FolderLocked(FolderOf(pair.output));
    const auto line = lines.find(NameOf(pair.output));
    return line != lines.end() && line->second == today;
}

void MadeRecord::Add(const PairNames& pair)
{
    const std::string line = LineOf(pair);
    if (line.empty()) return;
    AppendReportLine(FolderOf(pair.output) + kFileName, line + "\n");
}

}  // namespace zorvel::cli
