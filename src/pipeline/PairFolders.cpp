/*
 * Turns folders and list files into the pairs a run makes, each a PairNames with a left and a
 * right picture and an output name. FolderPictures reads and sorts a folder's pictures.
 * StereoFolderPairs and FolderPairs build pairs from them, either by place in the sorted lists or
 * through PairByName, which matches stems in two rounds. ParsePairList reads the tab-separated
 * text that ReadPairListFile loads, and PlaceResultsIn then moves default output names into a
 * folder. Every refusal is a PairListError.
 */
#include "pipeline/PairFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

#include "formats/PictureFormats.h"
#include "picture_files/SourcePictures.h"
#include "platform/AsciiLower.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::pipeline {

namespace {

bool Blank(const std::string& line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    // Each tab ends a field, so "a\t\tb" gives "a", "" and "b", a trailing tab gives an empty last
    // field, and a line with no tab is one field.
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

bool IsPictureName(const std::string& name)
{
    // A leading dot hides a file, so such names are skipped even when they have a picture
    // extension.
    if (name.empty() || name[0] == '.') return false;
    return formats::FormatOfExtension(FileExtension(name), formats::kPairSource) != nullptr;
}

// The extensions of the pictures folders are made of, for messages.
std::string FolderExtensionList()
{
    std::string list;
    for (const formats::PictureFormat& format : formats::PictureFormats())
        if (format.uses & formats::kPairSource)
            for (std::string_view extension : format.extensions)
                if (!extension.empty()) list += (list.empty() ? "" : ", ") + std::string(extension);
    return list;
}

// The name in the locale's wide characters, lower-cased: what the collation
// compares. Bytes the locale cannot read stand for themselves.
std::wstring CollationText(const std::string& name)
{
    // Each byte gives at most one wide character, so a buffer with one more slot for the
    // terminator mbstowcs writes always fits.
    std::wstring wide(name.size() + 1, L'\0');
    const std::size_t length = std::mbstowcs(wide.data(), name.c_str(), wide.size());
    // An invalid multibyte sequence makes mbstowcs return -1. Each byte then stands for its own
    // value from 0 to 255, and the cast through unsigned char takes off the sign a byte of 0x80 or
    // above gets from a signed char.
    if (length == static_cast<std::size_t>(-1)) {
        wide.assign(name.begin(), name.end());
        for (wchar_t& c : wide) c = static_cast<wchar_t>(static_cast<unsigned char>(c));
    } else {
        wide.resize(length);
    }
    // towlower follows the locale, so letters outside ASCII are folded too.
    for (wchar_t& c : wide) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return wide;
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The lower-cased file name without its extension.
std::string Stem(const std::string& path)
{
    const std::string name = AsciiLower(BaseName(path));
    // AsciiLower folds ASCII letters only, and the extension, as FileExtension gives it, is cut
    // off the end.
    return name.substr(0, name.size() - FileExtension(name).size());
}

// The stem without a trailing left or right mark, when it has one.
std::string Unmarked(const std::string& stem, bool left)
{
    static const char* const kLeftMarks[] = {"left", "l"};
    static const char* const kRightMarks[] = {"right", "r"};
    for (const char* mark : left ? kLeftMarks : kRightMarks) {
        // The length is the mark plus its one separator, and the stem must be longer so that
        // something is left. "img_left" gives "img" and "img-l" gives "img", but "_l" and "imgl"
        // stay as they are.
        const std::size_t length = std::strlen(mark) + 1;
        if (stem.size() <= length) continue;
        const std::size_t at = stem.size() - length;
        if (std::strchr("_-. ", stem[at]) && stem.compare(at + 1, std::string::npos, mark) == 0) return stem.substr(0, at);
    }
    return stem;
}

// Whether the two names are one folder (links followed).
bool SameFolder(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    // If either name fails stat the result is false, which leaves an unreadable folder for
    // FolderPictures to report.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool HoldsBothViews(const std::string& name)
{
    // The result of FormatOfExtension is used directly, so the name must be one that IsPictureName
    // accepted, as every name from FolderPictures is.
    return formats::FormatOfExtension(FileExtension(name), formats::kPairSource)->uses & formats::kBothViews;
}

}  // namespace

std::vector<PairNames> PairByName(const std::vector<std::string>& lefts, const std::vector<std::string>& rights,
                                  std::vector<Unpaired>& unpaired)
{
    // A picture pairs at most once: a picture done in round one is left out of round two's keys.
    std::vector<bool> leftDone(lefts.size()), rightDone(rights.size());
    std::vector<std::pair<std::size_t, std::size_t>> found;  // (left, right)
    // Two rounds: whole stems, then stems without their marks, each among
    // the pictures the first round left over. A key shared by several
    // pictures on one side pairs none of them.
    for (const bool unmark : {false, true}) {
        std::map<std::string, std::vector<std::size_t>> leftKeys, rightKeys;
        for (std::size_t i = 0; i < lefts.size(); ++i)
            if (!leftDone[i]) leftKeys[unmark ? Unmarked(Stem(lefts[i]), true) : Stem(lefts[i])].push_back(i);
        for (std::size_t i = 0; i < rights.size(); ++i)
            if (!rightDone[i]) rightKeys[unmark ? Unmarked(Stem(rights[i]), false) : Stem(rights[i])].push_back(i);
        // For example, take left a.jpg and a_l.jpg and right a_r.jpg. Round one finds the stems a,
        // a_l and a_r and no match. Round two unmarks both left stems to a, so that key has two
        // lefts, and all three pictures go unpaired.
        for (const auto& [key, ls] : leftKeys) {
            const auto r = rightKeys.find(key);
            if (r == rightKeys.end() || ls.size() != 1 || r->second.size() != 1) continue;
            leftDone[ls[0]] = rightDone[r->second[0]] = true;
            found.emplace_back(ls[0], r->second[0]);
        }
    }
    // The maps run in key order, not index order, so found must be sorted. The lefts come sorted
    // from FolderPictures, so after sorting the pairs follow the left folder's order.
    std::sort(found.begin(), found.end());  // in the order of the sorted left list
    std::vector<PairNames> pairs;
    for (const auto& [l, r] : found) pairs.push_back(PairNames{lefts[l], rights[r], PairOutputName(lefts[l], rights[r])});
    for (std::size_t i = 0; i < lefts.size(); ++i)
        if (!leftDone[i]) unpaired.push_back({lefts[i], "no single partner in the right folder"});
    for (std::size_t i = 0; i < rights.size(); ++i)
        if (!rightDone[i]) unpaired.push_back({rights[i], "no single partner in the left folder"});
    return pairs;
}

std::vector<PairNames> ParsePairList(const std::string& text, const std::string& listName)
{
    std::vector<PairNames> pairs;
    std::string::size_type start = 0;
    // number counts every line, blank and comment lines too, so messages give the line's place in
    // the file.
    for (int number = 1; start < text.size(); ++number) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // A last line without a newline ends the loop with start past the text, and a trailing
        // newline adds no empty line.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a list saved on Windows
        // A comment needs # as the very first character; after spaces, a # starts a name.
        if (Blank(line) || line[0] == '#') continue;

        // A file name ends at its first NUL byte in every system call: the
        // name checked here would not be the file written.
        if (line.find('\0') != std::string::npos)
            throw PairListError(listName + " line " + std::to_string(number) +
                             ": holds a NUL byte, which no file name can hold");
        const std::vector<std::string> fields = SplitTabs(line);
        const bool emptyField = std::any_of(fields.begin(), fields.end(), [](const std::string& f) { return f.empty(); });
        // SplitTabs gives at least one field, so only one, two or three non-empty fields pass. Any
        // doubled, leading or trailing tab makes an empty field, and the line is refused.
        if (fields.size() > 3 || emptyField)
            throw PairListError(listName + " line " + std::to_string(number) +
                             ": expected LEFT<tab>RIGHT, LEFT<tab>RIGHT<tab>OUTPUT or STEREO_FILE");
        // One field is a file holding both views: right is empty and the result goes beside it.
        if (fields.size() == 1) {
            pairs.push_back(PairNames{fields[0], "", StereoOutputName(fields[0])});
            continue;
        }
        // The last member marks an output named in the list, and PlaceResultsIn leaves such
        // outputs where they are.
        pairs.push_back(PairNames{fields[0], fields[1],
                                  fields.size() == 3 ? fields[2] : PairOutputName(fields[0], fields[1]),
                                  fields.size() == 3});
    }
    return pairs;
}

std::string StereoOutputName(const std::string& fileName)
{
    return FolderPart(fileName) + zorvel::BaseName(fileName) + "_anaglyph.bmp";
}

std::vector<std::string> FolderPictures(const std::string& folder)
{
    // closedir runs on every way out of the function, a throw included.
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
    if (!directory) throw PairListError("cannot read folder \"" + folder + "\": " + std::strerror(errno));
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
    // Each name's key is made once here rather than in every comparison of the sort.
    for (const std::string& name : names) keys.emplace(name, CollationText(name));
    std::sort(names.begin(), names.end(), [&keys](const std::string& a, const std::string& b) {
        const int order = std::wcscoll(keys.at(a).c_str(), keys.at(b).c_str());
        // Equal keys, such as those of "A.jpg" and "a.jpg", fall back to byte order, which puts
        // "A.jpg" first because 'A' is below 'a'.
        return order != 0 ? order < 0 : a < b;
    });
    return names;
}

std::vector<PairNames> StereoFolderPairs(const std::string& folder, bool everyPicture)
{
    std::vector<PairNames> pairs;
    std::size_t others = 0;
    for (const std::string& name : FolderPictures(folder)) {
        // With everyPicture, any picture counts, since the layout cuts it into two views.
        // Otherwise only files whose format holds both views count, and the rest are counted for
        // the message.
        if (everyPicture || HoldsBothViews(name)) pairs.push_back(PairNames{name, "", StereoOutputName(name)});
        else ++others;
    }
    if (pairs.empty() && others > 0)
        throw PairListError("no stereo files (.mpo, .jps) in \"" + folder + "\", only " + std::to_string(others) +
                         (others == 1 ? " picture" : " pictures") +
                         " of one view each (side-by-side pictures? give --layout sbs or cross)");
    if (pairs.empty())
        throw PairListError("no stereo files (.mpo, .jps) in \"" + folder + "\"");
    return pairs;
}

std::vector<PairNames> ReadPairListFile(const std::string& fileName)
{
    std::string text;
    try {
        const FileBytes bytes = ReadWholeFile(fileName);
        text.assign(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
    } catch (const PlatformError& error) {
        // A read failure becomes a PairListError carrying only the platform error's message, so
        // callers catch one type.
        throw PairListError(error.what());
    }
    std::vector<PairNames> pairs = ParsePairList(text, fileName);
    // An empty list, or one of comments and blank lines only, is refused here rather than in
    // ParsePairList.
    if (pairs.empty()) throw PairListError(fileName + " lists no pairs");
    // A picture named exactly as standard input is given a ./ prefix, so it is read as a file in
    // the current folder.
    for (PairNames& pair : pairs)
        for (std::string* name : {&pair.left, &pair.right})
            if (*name == kStandardStream) *name = std::string("./") + kStandardStream;
    return pairs;
}

std::vector<PairNames> FolderPairs(const std::string& leftFolder, const std::string& rightFolder, bool byName,
                                   std::vector<Unpaired>* unpaired)
{
    // The folders are compared by device and inode, so two spellings of one folder, or a link to
    // it, are caught too.
    if (SameFolder(leftFolder, rightFolder))
        throw PairListError("--left-dir and --right-dir name the same folder \"" + leftFolder +
                            "\"; for a folder of stereo files (.mpo, .jps) give --dir FOLDER");
    std::vector<std::string> lefts = FolderPictures(leftFolder);
    std::vector<std::string> rights = FolderPictures(rightFolder);
    std::vector<PairNames> oneFilePairs;
    for (std::vector<std::string>* list : {&lefts, &rights}) {
        // stable_partition moves the files holding both views to the end, and each part keeps its
        // sorted order. They are taken out before pairing so they cannot shift the pairing by
        // place.
        const auto both = std::stable_partition(list->begin(), list->end(), [](const std::string& name) {
            return !HoldsBothViews(name);
        });
        for (auto at = both; at != list->end(); ++at) oneFilePairs.push_back(PairNames{*at, "", StereoOutputName(*at)});
        list->erase(both, list->end());
    }
    if (lefts.empty() && rights.empty() && oneFilePairs.empty())
        throw PairListError("no pictures (" + FolderExtensionList() + ") in \"" + leftFolder + "\" and \"" +
                            rightFolder + "\"");
    std::vector<PairNames> pairs;
    if (byName) {
        std::vector<Unpaired> alone;
        pairs = PairByName(lefts, rights, alone);
        // unpaired may be null, and the unpaired pictures are then dropped.
        if (unpaired) unpaired->insert(unpaired->end(), alone.begin(), alone.end());
    } else if (lefts.size() != rights.size()) {
        throw PairListError("the left folder holds " + std::to_string(lefts.size()) + " pictures and the right folder " +
                            std::to_string(rights.size()) + ": the two lists must be as long as each other");
    } else {
        for (std::size_t i = 0; i < lefts.size(); ++i)
            pairs.push_back(PairNames{lefts[i], rights[i], PairOutputName(lefts[i], rights[i])});
    }
    // One-file pairs come last, the left folder's before the right's.
    pairs.insert(pairs.end(), oneFilePairs.begin(), oneFilePairs.end());
    return pairs;
}

void PlaceResultsIn(std::vector<PairNames>& pairs, const std::string& folder)
{
    if (folder.empty()) return;
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (PairNames& pair : pairs)
        if (!pair.ownName) pair.output = prefix + BaseName(pair.output);
}

}  // namespace zorvel::pipeline
