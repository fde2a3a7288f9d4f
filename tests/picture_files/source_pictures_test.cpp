#include <gtest/gtest.h>

#include "picture_files/SourcePictures.h"
#include "support/PixelAssertions.h"

namespace zorvel {
namespace {

using testing::FilledPicture;

TEST(SourcePicturesTest, RouteRule)
{
    struct Case {
        int filterIndex;
        const char* name;
        ReadingRoute expected;
    };
    const Case cases[] = {
        {2, "/p/photo.bmp", ReadingRoute::Jpeg},      // the JPEG entry wins whatever the name
        {1, "/p/photo.jpg", ReadingRoute::Jpeg},
        {1, "/p/photo.jpeg", ReadingRoute::Jpeg},
        {1, "/p/photo.JPG", ReadingRoute::Bitmap},    // the comparison counts letter case
        {1, "/p/photo.Jpeg", ReadingRoute::Bitmap},
        {1, "/p/photo.bmp", ReadingRoute::Bitmap},
        {1, "/p.jpg/photo", ReadingRoute::Bitmap},    // a dot in the folder is no extension
        {1, "/p/photo.jpg.bmp", ReadingRoute::Bitmap},
        {1, "/p/photo.bmp.jpg", ReadingRoute::Jpeg},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseRoute(c.filterIndex, c.name), c.expected) << c.filterIndex << " " << c.name;
}

TEST(SourcePicturesTest, NamePartsAndPairOutputName)
{
    struct Case {
        const char* name;
        const char* folder;
        const char* extension;
        const char* base;
    };
    const Case cases[] = {
        {"/a/b/scene1.bmp", "/a/b/", ".bmp", "scene1"},
        {"/a/b/frame7", "/a/b/", "", "frame7"},
        {"/a.d/frame7", "/a.d/", "", "frame7"},
        {"/a/archive.tar.bmp", "/a/", ".bmp", "archive.tar"},
        {"/a/.hidden", "/a/", ".hidden", ""},
        {"plain.bmp", "", ".bmp", "plain"},
        {"C:\\pics\\left.bmp", "C:\\pics\\", ".bmp", "left"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderPart(c.name), c.folder) << c.name;
        EXPECT_EQ(FileExtension(c.name), c.extension) << c.name;
        EXPECT_EQ(BaseName(c.name), c.base) << c.name;
    }
    EXPECT_EQ(PairOutputName("/A/scene1.bmp", "/B/scene1r.bmp"), "/B/scene1_scene1r.bmp");
    EXPECT_EQ(PairOutputName("/A/frame7.bmp", "/B/frame7"), "/B/frame7_frame7.bmp");
}

TEST(SourcePicturesTest, SizeCheckFillsTheRightSlotOnlyOnAMatch)
{
    Workspace ws;
    FillSlot(ws.LeftSlot, FilledPicture(4, 3, Color{1, 1, 1}));
    const TBitmap earlier = FilledPicture(4, 3, Color{2, 2, 2});
    ASSERT_TRUE(AcceptRightPicture(ws, earlier));
    EXPECT_TRUE(ws.RightSlot.Ready);

    for (auto [w, h] : {std::pair{3, 3}, {4, 2}, {5, 3}, {3, 4}})
        EXPECT_FALSE(AcceptRightPicture(ws, FilledPicture(w, h, Color{9, 9, 9}))) << w << " x " << h;
    EXPECT_EQ(ws.RightSlot.Working.Pixel(0, 0), (Color{2, 2, 2}));
    EXPECT_EQ(ws.RightSlot.Loaded.Pixel(0, 0), (Color{2, 2, 2}));
}

}  // namespace
}  // namespace zorvel
