#include "cli/PairList.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

#include "picture_files/SourcePictures.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/PictureFormats.h"

namespace zorvel::cli {

namespace {

bool Blank(const std::string& line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool IsPictureName(const std::string& name)
{
    if (name.empty() || name[0] == '.') return false;
    const PictureFormat* format = FormatOfExtension(FileExtension(name));
    return format && format->stereoSource;
}

// The name in the locale's wide characters, lower-cased: what the collation
// compares. Bytes the locale cannot read stand for themselves.
std::wstring CollationText(const std::string& name)
{
    std::wstring wide(name.size() + 1, L'\0');
    const std::size_t length = std::mbstowcs(wide.data(), name.c_str(), wide.size());
    if (length == static_cast<std::size_t>(-1)) {
        wide.assign(name.begin(), name.end());
        for (wchar_t& c : wide) c = static_cast<wchar_t>(static_cast<unsigned char>(c));
    } else {
        wide.resize(length);
    }
    for (wchar_t& c : wide) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return wide;
}

}  // namespace

std::vector<PairNames> ParsePairList(const std::string& text, const std::string& listName)
{
    std::vector<PairNames> pairs;
    std::string::size_type start = 0;
    for (int number = 1; start < text.size(); ++number) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a list saved on Windows
        if (Blank(line) || line[0] == '#') continue;

        const std::vector<std::string> fields = SplitTabs(line);
        const bool emptyField = std::any_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); });
        if (fields.size() < 2 || fields.size() > 3 || emptyField)
            throw UsageError(listName + " line " + std::to_string(number) +
                             ": expected LEFT<tab>RIGHT or LEFT<tab>RIGHT<tab>OUTPUT");
        pairs.push_back(PairNames{fields[0], fields[1],
                                  fields.size() == 3 ? fields[2] : PairOutputName(fields[0], fields[1])});
    }
    return pairs;
}

std::vector<std::string> FolderPictures(const std::string& folder)
{
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) throw UsageError("cannot read folder \"" + folder + "\": " + std::strerror(errno));
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (!IsPictureName(name)) continue;
        struct stat info {};
        // Links are followed; folders and devices named like pictures are not pictures.
        if (::stat((prefix + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        names.push_back(prefix + name);
    }
    // The list window keeps whole file names in the order of the locale's
    // case-insensitive comparison; equal ones keep a fixed order here.
    std::map<std::string, std::wstring> keys;
    for (const std::string& name : names) keys.emplace(name, CollationText(name));
    std::sort(names.begin(), names.end(), [&keys](const std::string& a, const std::string& b) {
        const int order = std::wcscoll(keys.at(a).c_str(), keys.at(b).c_str());
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

std::vector<PairNames> PairsOf(const CommandLine& line)
{
    if (!line.card.empty()) return {PairNames{line.card, "", line.output}};
    std::vector<PairNames> pairs;
    if (!line.pictures.empty()) {
        const std::string& left = line.pictures[0];
        const std::string& right = line.pictures[1];
        pairs.push_back(PairNames{left, right, line.output.empty() ? PairOutputName(left, right) : line.output});
    } else if (!line.pairsFile.empty()) {
        std::string text;
        try {
            const FileBytes bytes = ReadWholeFile(line.pairsFile);
            text.assign(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
        } catch (const PlatformError& error) {
            throw UsageError(error.what());
        }
        pairs = ParsePairList(text, line.pairsFile);
        if (pairs.empty()) throw UsageError(line.pairsFile + " lists no pairs");
    } else {
        const std::vector<std::string> lefts = FolderPictures(line.leftDir);
        const std::vector<std::string> rights = FolderPictures(line.rightDir);
        if (lefts.empty() && rights.empty())
            throw UsageError("no .bmp, .jpg or .jpeg files in \"" + line.leftDir + "\" and \"" + line.rightDir + "\"");
        if (lefts.size() != rights.size())
            throw UsageError("the left folder holds " + std::to_string(lefts.size()) + " pictures and the right folder " +
                             std::to_string(rights.size()) + ": the two lists must be as long as each other");
        for (std::size_t i = 0; i < lefts.size(); ++i)
            pairs.push_back(PairNames{lefts[i], rights[i], PairOutputName(lefts[i], rights[i])});
    }

    // Two pairs writing one file would silently lose the first result.
    std::map<std::string, const PairNames*> outputs;
    for (const PairNames& pair : pairs) {
        const auto [at, added] = outputs.emplace(pair.output, &pair);
        if (!added)
            throw UsageError("\"" + at->second->left + " + " + at->second->right + "\" and \"" + pair.left + " + " +
                             pair.right + "\" would both be written to \"" + pair.output + "\"");
    }
    return pairs;
}

}  // namespace zorvel::cli
