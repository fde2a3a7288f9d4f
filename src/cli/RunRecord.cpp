#include "cli/RunRecord.h"

#include <cerrno>

#include <sys/stat.h>

#include "cli/CommandLine.h"
#include "cli/Report.h"
#include "platform/FileIO.h"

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
    // Read like any other input: a regular file of bounded size. A record
    // that is anything else (a link to a device, a pipe) fails the pair at
    // once instead of blocking the run or filling its memory; none yet is
    // an empty record.
    const std::string path = folder + kFileName;
    std::string text;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 || errno != ENOENT) {
        const FileBytes bytes = ReadSmallFile(path, kMaxFileBytes);
        text.assign(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
    }
    std::map<std::string, std::string>& lines = folders_[folder];
    for (std::string::size_type start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // A line cut short by a killed writer has too few fields and matches nothing.
        const auto tab = line.find('\t');
        if (tab != std::string::npos) lines[line.substr(0, tab)] = line;
    }
    return lines;
}

bool MadeRecord::IsComplete(const PairNames& pair)
{
    // The record is read first, also for a result not made yet, so that one
    // that cannot be read fails the pair before anything is made or noted.
    const std::string today = LineOf(pair);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& lines = FolderLocked(FolderOf(pair.output));
    if (today.empty()) return false;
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
