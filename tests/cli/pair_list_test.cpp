// zorvel-cli's parts used directly: pair lists and folder pairing.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "cli/PairList.h"
#include "platform/Error.h"
#include "support/PixelAssertions.h"

namespace zorvel::testing {
namespace {

using cli::PairNames;

// Joins each pair's left, right and output names with " | ", one line per pair, so a failing
// EXPECT_EQ shows the whole parsed list at once; a stereo file's empty right name leaves nothing
// between two separators.
std::string Describe(const std::vector<PairNames>& pairs)
{
    std::string text;
    for (const PairNames& p : pairs) text += p.left + " | " + p.right + " | " + p.output + "\n";
    return text;
}

TEST(PairList, LinesCommentsAndResultNames)
{
    // The text holds a comment line with tabs, an empty line, a CRLF ending, a line of only spaces
    // and tabs, an explicit output with a space in it, a lone stereo file and a last line without
    // a newline; only the four picture lines survive, and a derived output sits in the right
    // picture's folder, e.g. L/a.jpg + R/b.JPG gives R/a_b.bmp.
    const std::vector<PairNames> pairs = cli::ParsePairList(
        "# header\tis\tskipped\n\nL/a.jpg\tR/b.JPG\r\n  \t \nx.bmp\ty\tout file.bmp\nS/pair.mpo\nlast\tline", "list");
    EXPECT_EQ(Describe(pairs),
              "L/a.jpg | R/b.JPG | R/a_b.bmp\n"
              "x.bmp | y | out file.bmp\n"
              "S/pair.mpo |  | S/pair_anaglyph.bmp\n"
              "last | line | last_line.bmp\n");
    for (const char* bad : {"a\t\n", "a\tb\tc\td\n", "a\t\tc\n", "\tb\n"}) {
        SCOPED_TRACE(bad);
        try {
            cli::ParsePairList(std::string("# ok\n") + bad, "list");
            ADD_FAILURE() << "accepted";
        } catch (const cli::UsageError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "list line 2: expected LEFT<tab>RIGHT, LEFT<tab>RIGHT<tab>OUTPUT or STEREO_FILE");
        }
    }
}

TEST(PairList, FoldersListPicturesInCollationOrder)
{
    TempFolder dir;
    // Pictures, other files, a hidden bitmap and a name without an extension, so the filter by
    // extension and by leading dot is checked in one folder.
    for (const char* name : {"b.BMP", "A.jpg", "c.jpeg", "d.Jpeg", "notes.txt", ".hidden.bmp", "e.png", "f.TIF",
                             "g.tiff", "h.gif", "noext"})
        WriteText(dir / name, "x");
    // A folder named like a bitmap must be left out too.
    std::filesystem::create_directory(dir / "folder.bmp");
    std::vector<std::string> expected;
    // Extensions match in any case; "A.jpg" before "b.BMP" shows the order ignores case.
    for (const char* name : {"A.jpg", "b.BMP", "c.jpeg", "d.Jpeg", "e.png", "f.TIF", "g.tiff"})
        expected.push_back(dir / name);
    EXPECT_EQ(cli::FolderPictures(dir.Path()), expected);
    EXPECT_EQ(cli::FolderPictures(dir.Path() + "/"), expected);
}

TEST(PairList, TwoPairsMayNotWriteOneFile)
{
    TempFolder dir;
    // The second line's explicit output equals the name derived for the first, so PairsOf must
    // compare derived and explicit outputs together.
    WriteText(dir / "list", "a.bmp\tR/b.bmp\nc.bmp\td.bmp\tR/a_b.bmp\n");
    cli::CommandLine line;
    line.pairsFile = dir / "list";
    try {
        cli::PairsOf(line);
        ADD_FAILURE() << "accepted";
    } catch (const cli::UsageError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "\"a.bmp + R/b.bmp\" and \"c.bmp + d.bmp\" would both be written to \"R/a_b.bmp\"");
    }
}

}  // namespace
}  // namespace zorvel::testing
