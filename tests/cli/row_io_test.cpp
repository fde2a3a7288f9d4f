// The platform's row-at-a-time reading and writing that zorvel-cli works
// in bands with: the same pictures and files as the whole-picture functions.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "support/PixelAssertions.h"

namespace zorvel::testing {
namespace {

// The rows firstRow ... firstRow + count - 1 of the picture as a band.
TBitmap Band(const TBitmap& picture, int firstRow, int count)
{
    // The caller keeps firstRow + count within the picture's height, since rows are copied without
    // a check; the band takes the picture's width.
    TBitmap band;
    band.SetSize(picture.Width(), count);
    for (int i = 0; i < count; ++i)
        std::copy_n(picture.Row(firstRow + i), picture.Width(), band.MutableRow(i));
    return band;
}

// Bands handed to ReadRows bottom band first must give the same picture as DecodeBmp, for every
// test-data BMP and for a top-down file built here.
TEST(BmpRowReader, RowsInAnyOrderAreDecodeBmpsPicture)
{
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORVEL_TEST_DATA) + "/bmp"))
        if (entry.path().extension() == ".bmp")
            files.emplace_back(entry.path().filename().string(), ReadBytes(entry.path().string()));
    // An empty data folder would otherwise pass without checking anything.
    ASSERT_FALSE(files.empty());
    // Our 32-bit file turned top-down: negative height, rows in the other order.
    const TBitmap picture = Scene(5, 9, 4);
    std::vector<std::uint8_t> topDown = EncodeBmp32(picture);
    const std::int32_t height = -picture.Height();
    // BMP stores the height little-endian in bytes 22 to 25, so the negative height is written
    // there byte by byte through its unsigned form.
    for (int i = 0; i < 4; ++i) topDown[22 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (8 * i));
    // Each row is 20 bytes, 5 pixels of 4 bytes, so it needs no padding; rows are rewritten from
    // byte 54 with the top row first, which a negative height requires.
    for (int y = 0; y < picture.Height(); ++y)
        std::copy_n(reinterpret_cast<const std::uint8_t*>(picture.Row(y)), 20, topDown.begin() + 54 + 20 * y);
    files.emplace_back("top-down", topDown);

    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const TBitmap whole = DecodeBmp(bytes.data(), bytes.size());
        const BmpRowReader reader(bytes.data(), bytes.size());
        EXPECT_EQ(reader.Format(), whole.Format());
        TBitmap rows;
        rows.SetSize(reader.Width(), reader.Height());
        // Bands of three rows, bottom band first.
        for (int first = (reader.Height() - 1) / 3 * 3; first >= 0; first -= 3) {
            const int count = std::min(3, reader.Height() - first);
            std::vector<std::uint32_t*> pointers;
            for (int i = 0; i < count; ++i) pointers.push_back(rows.MutableRow(first + i));
            // The reader is const, so reading rows in any order must not depend on an earlier
            // call.
            reader.ReadRows(first, count, pointers.data());
        }
        EXPECT_TRUE(PicturesEqual(whole, rows));
    }
    // The edited bytes must still decode to the scene, which proves the top-down file was built
    // correctly.
    EXPECT_TRUE(PicturesEqual(picture, DecodeBmp(topDown.data(), topDown.size())));
}

// Read from the file: whole rows, and pieces of rows as a band of a picture
// too wide for whole rows is read, also pieces wider than one read.
TEST(BmpRowReader, PiecesOfRowsFromTheFileAreDecodeBmpsPicture)
{
    TempFolder dir;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORVEL_TEST_DATA) + "/bmp"))
        if (entry.path().extension() == ".bmp") paths.push_back(entry.path().string());
    // At 4 bytes a pixel, 300007 columns give rows of about 1.2 MB, so one row needs more than one
    // read from the file.
    const TBitmap wide = Scene(300007, 3, 2);  // rows of 1.2 MB
    paths.push_back(dir / "wide.bmp");
    WriteBmp32File(wide, paths.back());

    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<std::uint8_t> bytes = ReadBytes(path);
        const TBitmap whole = DecodeBmp(bytes.data(), bytes.size());
        const InputFile file(path);
        EXPECT_TRUE(PicturesEqual(whole, ReadBmp(file)));
        const BmpRowReader reader(file);
        const int width = reader.Width();
        // For width 300007 the last piece starts at 150000 and spans 150007 columns; on narrow
        // files, pieces with no columns are skipped by the check below.
        const int pieces[][2] = {{0, width}, {8, width - 8}, {16, std::min(5, width - 16)}, {width / 16 * 8, width - width / 16 * 8}};
        for (const auto& [x, columns] : pieces) {
            if (columns <= 0) continue;
            TBitmap part;
            part.SetSize(columns, reader.Height());
            std::vector<std::uint32_t*> rows;
            for (int y = 0; y < reader.Height(); ++y) rows.push_back(part.MutableRow(y));
            // Two rows at a time, top first.
            for (int y = 0; y < reader.Height(); y += 2)
                reader.ReadRows(y, std::min(2, reader.Height() - y), x, columns, rows.data() + y);
            for (int y = 0; y < reader.Height(); ++y)
                ASSERT_TRUE(std::equal(part.Row(y), part.Row(y) + columns, whole.Row(y) + x)) << "x " << x << ", row " << y;
        }
    }
}

TEST(BandWriter, RowsInAnyOrderGiveTheWholePicturesFile)
{
    const TBitmap picture = Scene(13, 37, 5);
    const std::vector<std::uint8_t> expected = EncodeBmp32(picture);
    std::vector<int> firsts;
    for (int y = 0; y < picture.Height(); y += 5) firsts.push_back(y);
    // A fixed seed keeps the shuffled band order the same from run to run.
    std::shuffle(firsts.begin(), firsts.end(), std::mt19937(7));
    const auto band = [&](int first) { return Band(picture, first, std::min(5, picture.Height() - first)); };

    TempFolder dir;
    WriteBmp32FileByRows(dir / "shuffled.bmp", picture.Width(), picture.Height(), [&](formats::RowSink& sink) {
        for (int first : firsts) EXPECT_TRUE(sink.PutRows(first, band(first)));
    });
    // Bands written in any order must give the exact bytes of EncodeBmp32, not just an equal
    // picture.
    EXPECT_TRUE(ReadBytes(dir / "shuffled.bmp") == expected);

    // Two threads at once, each with every other band.
    WriteBmp32FileByRows(dir / "threads.bmp", picture.Width(), picture.Height(), [&](formats::RowSink& sink) {
        // Both threads call PutRows on one sink at the same time, so the sink must accept
        // concurrent bands.
        std::thread other([&] {
            for (std::size_t i = 1; i < firsts.size(); i += 2) sink.PutRows(firsts[i], band(firsts[i]));
        });
        for (std::size_t i = 0; i < firsts.size(); i += 2) sink.PutRows(firsts[i], band(firsts[i]));
        other.join();
    });
    EXPECT_TRUE(ReadBytes(dir / "threads.bmp") == expected);

    // A pipe cannot be written out of order: the rows are gathered first.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::vector<std::uint8_t> piped;
    // Opening a FIFO for writing blocks until a reader opens it, so the reading thread starts
    // before the write.
    std::thread reader([&] { piped = ReadBytes(dir / "pipe"); });
    WriteBmp32FileByRows(dir / "pipe", picture.Width(), picture.Height(), [&](formats::RowSink& sink) {
        for (int first : firsts) sink.PutRows(first, band(first));
    });
    reader.join();
    EXPECT_TRUE(piped == expected);
}

// Each failure must throw PlatformError, leave the old contents, and leave no temporary file
// beside them.
TEST(BandWriter, AFailedRunLeavesThePreviousFile)
{
    const TBitmap picture = Scene(8, 6, 9);
    TempFolder dir;
    const std::string path = dir / "result.bmp";
    WriteText(path, "previous");
    struct Case {
        const char* name;
        std::function<void(formats::RowSink&)> produce;
    } const cases[] = {
        {"rows below the picture", [&](formats::RowSink& sink) { EXPECT_FALSE(sink.PutRows(4, Band(picture, 0, 3))); }},
        {"a band of another width", [&](formats::RowSink& sink) { EXPECT_FALSE(sink.PutRows(0, Scene(7, 2, 1))); }},
        {"the producer throws", [&](formats::RowSink& sink) {
             // One band is accepted before the throw, so a partly written output must still be
             // discarded.
             sink.PutRows(0, Band(picture, 0, 3));
             throw PlatformError("JPEG error #1");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(WriteBmp32FileByRows(path, picture.Width(), picture.Height(), c.produce), PlatformError);
        EXPECT_EQ(ReadText(path), "previous");
        // Only result.bmp may remain in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "a temporary file is left";
    }
}

}  // namespace
}  // namespace zorvel::testing
