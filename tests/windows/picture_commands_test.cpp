// Load left, Load right, Choose file, Save and Preview in the real window,
// on files written by the test and the JPEG fixtures.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "formats/JpegDecoder.h"
#include "platform/FileIO.h"
#include "support/TempFolder.h"
#include "support/WindowTestSupport.h"
#include "windows/ImageView.h"

namespace zorvel {
namespace {

namespace fs = std::filesystem;
using testing::FilledPicture;
using testing::PicturesEqual;

// Tests copy this fixture into the scratch folder under whatever name they need, because the
// extension chooses the loading route.
const std::string kJpeg = std::string(ZORVEL_TEST_DATA) + "/jpeg/baseline_420.jpg";  // 48 x 32
// OpenEntry builds each expected open-dialog log line from this filter and the entry the dialog
// opens on: 1 for bitmaps, 2 for JPEG.
const std::string kOpenFilter = "WIndows Bitmap|*.bmp|JPEG image|*.jpg;*.jpeg";

class PictureCommandsTest : public testing::MainWindowTest {
protected:

    // Writes a solid 32-bit BMP into the scratch folder and returns its path.
    std::string Bitmap(const std::string& name, int w, int h, Color c)
    {
        const std::string path = (folder_ / name).string();
        WriteBmp32File(FilledPicture(w, h, c), path);
        return path;
    }
    // Overwrites any file already there, so a name can be reused within one test.
    std::string Copy(const std::string& from, const std::string& name)
    {
        const std::string path = (folder_ / name).string();
        fs::copy_file(from, path, fs::copy_options::overwrite_existing);
        return path;
    }
    // Queues an answer; each open-picture dialog takes the next one in order.
    void Choose(const std::string& file, int filterIndex)
    {
        dialogs.openPictureAnswers.push_back(OpenPictureChoice{file, filterIndex});
    }
    ImageView* Image(int n) { return form.Control<ImageView>("Image" + QString::number(n)); }
    std::string OpenEntry(int kind) { return "open-picture: " + kOpenFilter + " #" + std::to_string(kind); }

    // scratch_ is declared before folder_, so it is constructed first and Dir() is valid when
    // folder_ is initialised.
    testing::TempFolder scratch_{"zorvel-commands"};
    const fs::path folder_ = scratch_.Dir();
};

TEST_F(PictureCommandsTest, LoadsBothSidesByBothRoutesAndRemembersTheKind)
{
    const TBitmap jpeg = ReadJpegFile(kJpeg);
    // A ".jpeg" file chosen on entry 2, the JPEG entry.
    Choose(Copy(kJpeg, "left.jpeg"), 2);
    UserClick("Button1");
    EXPECT_TRUE(ws().LeftSlot.Ready);
    EXPECT_TRUE(PicturesEqual(jpeg, ws().LeftSlot.Working));
    EXPECT_TRUE(PicturesEqual(jpeg, ws().LeftSlot.Loaded));
    EXPECT_TRUE(PicturesEqual(jpeg, Image(1)->Picture().pixels));
    EXPECT_EQ(ws().LastPictureKind, 2);
    // Loaded, working and shown picture are one picture's memory until one changes.
    EXPECT_TRUE(ws().LeftSlot.Working.SharesPixelsWith(ws().LeftSlot.Loaded));
    EXPECT_TRUE(ws().LeftSlot.Working.SharesPixelsWith(Image(1)->Picture().pixels));

    // The next dialog, of either command, opens on the JPEG entry.
    Choose(Bitmap("right.bmp", 48, 32, Color{1, 2, 3}), 1);
    UserClick("Button2");
    EXPECT_TRUE(ws().RightSlot.Ready);
    EXPECT_TRUE(PicturesEqual(FilledPicture(48, 32, Color{1, 2, 3}), ws().RightSlot.Working));
    EXPECT_EQ(ws().LastPictureKind, 1);

    Choose(Copy(kJpeg, "plain.jpg"), 1);  // ".jpg" takes the JPEG route on the bitmap entry
    UserClick("Button1");
    EXPECT_EQ(ws().LastPictureKind, 2);
    // Each log line gives the entry its dialog opened on, not the entry chosen: 1 at the start, 2
    // after the JPEG load, then 1 after the bitmap load.
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{OpenEntry(1), OpenEntry(2), OpenEntry(1)}));
}

TEST_F(PictureCommandsTest, JpegNamedInCapitalsOnTheBitmapEntryEndsWithTheTypecastError)
{
    // A 5 x 5 bitmap is loaded first, so the failed load can be seen to keep it.
    const std::string earlier = Bitmap("earlier.bmp", 5, 5, Color{7, 7, 7});
    Choose(earlier, 1);
    UserClick("Button1");
    Choose(Copy(kJpeg, "photo.JPG"), 1);
    UserClick("Button1");
    EXPECT_EQ(dialogs.log.back(), "error: Invalid class typecast");
    // The image shows the JPEG; the slot keeps the earlier picture.
    EXPECT_EQ(Image(1)->Picture().kind, PictureKind::Jpeg);
    EXPECT_EQ(ws().LeftSlot.Working.Width(), 5);
    EXPECT_EQ(ws().LastPictureKind, 1);
}

TEST_F(PictureCommandsTest, BitmapChosenOnTheJpegEntryFailsWithTheJpegError)
{
    // A bitmap chosen on the JPEG entry fails. The slot stays not ready, and the kind keeps its
    // starting 1 rather than the chosen 2.
    Choose(Bitmap("left.bmp", 4, 4, Color{}), 2);
    UserClick("Button1");
    EXPECT_EQ(dialogs.log.back(), "error: JPEG error #53");
    EXPECT_FALSE(ws().LeftSlot.Ready);
    EXPECT_EQ(ws().LastPictureKind, 1);
}

TEST_F(PictureCommandsTest, UnknownExtensionAndUnreadableFilesChangeNothing)
{
    Choose(Bitmap("left.bmp", 4, 4, Color{9, 9, 9}), 1);
    UserClick("Button1");
    // The same bytes under ".png" are refused by the extension alone.
    fs::copy_file(folder_ / "left.bmp", folder_ / "left.png");
    Choose((folder_ / "left.png").string(), 1);
    UserClick("Button1");
    EXPECT_EQ(dialogs.log.back(), "error: Unknown picture file extension (.png)");
    // The file starts like a bitmap but holds no valid image.
    std::ofstream(folder_ / "broken.bmp") << "BM not really";
    Choose((folder_ / "broken.bmp").string(), 1);
    UserClick("Button1");
    EXPECT_EQ(dialogs.log.back(), "error: Bitmap image is not valid");
    // After both failures, the slot and the view still hold 9,9,9.
    EXPECT_EQ(ws().LeftSlot.Working.Pixel(0, 0), (Color{9, 9, 9}));
    EXPECT_EQ(Image(1)->Picture().pixels.Pixel(0, 0), (Color{9, 9, 9}));
}

TEST_F(PictureCommandsTest, CancelledDialogChangesNothing)
{
    // An empty answer acts as a cancelled dialog.
    dialogs.openPictureAnswers.push_back(std::nullopt);
    UserClick("Button1");
    EXPECT_FALSE(ws().LeftSlot.Ready);
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{OpenEntry(1)}));
}

TEST_F(PictureCommandsTest, LoadRightBeforeLeftShowsNotReadyAndNoDialog)
{
    // With no left picture, no dialog opens at all.
    UserClick("Button2");
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{"message: Изображение не готово!"}));
}

TEST_F(PictureCommandsTest, RightOfAnotherSizeIsRefusedAndTheEarlierRightStays)
{
    Choose(Bitmap("left.bmp", 6, 4, Color{200, 0, 0}), 1);
    UserClick("Button1");
    Choose(Bitmap("right.bmp", 6, 4, Color{0, 100, 100}), 1);
    UserClick("Button2");
    ASSERT_TRUE(ws().RightSlot.Ready);

    // The 5 x 4 bitmap and the 48 x 32 JPEG both differ from the 6 x 4 left picture.
    Choose(Bitmap("narrow.bmp", 5, 4, Color{1, 1, 1}), 1);
    UserClick("Button2");
    Choose(Copy(kJpeg, "other.jpg"), 2);
    UserClick("Button2");
    EXPECT_EQ(dialogs.log[3], "message: Изображения должны иметь одинаковые размеры!");
    EXPECT_EQ(dialogs.log[5], "message: Изображения должны иметь одинаковые размеры!");
    // The view is cleared, although the slot keeps the earlier right picture.
    EXPECT_TRUE(Image(2)->Picture().pixels.Empty());
    EXPECT_EQ(ws().LastPictureKind, 1);
    // Join still uses the earlier right picture.
    form.Control<QSlider>("TrackBar1")->setValue(100);
    UserClick("Button7");
    // At TrackBar1 100, 200,0,0 and 0,100,100 join to 200,100,100.
    EXPECT_EQ(ws().ResultSlot.Working.Pixel(5, 3), (Color{200, 100, 100}));

    // A new left picture of another size is accepted without a size check.
    Choose(Bitmap("bigger.bmp", 8, 8, Color{}), 1);
    UserClick("Button1");
    EXPECT_EQ(ws().LeftSlot.Working.Width(), 8);
    EXPECT_EQ(ws().RightSlot.Working.Width(), 6);
}

TEST_F(PictureCommandsTest, BatchNamesAreReadWithoutDialogs)
{
    // With batch names set, both sides load with no dialogs, and the kind set to 2 stays 2 even
    // for bitmap files.
    ws().BatchLeftName = Bitmap("l.bmp", 3, 2, Color{10, 0, 0});
    ws().BatchRightName = Bitmap("r.bmp", 3, 2, Color{0, 20, 30});
    ws().LastPictureKind = 2;
    UserClick("Button1");
    UserClick("Button2");
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_TRUE(ws().LeftSlot.Ready && ws().RightSlot.Ready);
    EXPECT_EQ(ws().LastPictureKind, 2);
    EXPECT_EQ(Image(2)->Picture().pixels.Pixel(2, 1), (Color{0, 20, 30}));
}

class ResultCommandsTest : public PictureCommandsTest {
protected:
    void SetUp() override
    {
        PictureCommandsTest::SetUp();
        // At TrackBar1 100, left 200,0,0 and right 0,120,90 join to 200,120,90. The log is then
        // cleared, so each test sees only its own lines.
        LoadSlots(FilledPicture(3, 2, Color{200, 0, 0}), FilledPicture(3, 2, Color{0, 120, 90}));
        form.Control<QSlider>("TrackBar1")->setValue(100);
        UserClick("Button7");
        ASSERT_TRUE(ws().ResultSlot.Ready);
        dialogs.log.clear();
    }
    // Reads a BMP back from the scratch folder by name.
    TBitmap Read(const std::string& name) { return ReadBmpFile((folder_ / name).string()); }
};

TEST_F(ResultCommandsTest, ChooseFileWritesTheResultAndSaveRewritesIt)
{
    // The chosen name has no extension; Choose file appends ".bmp" and writes the result at once.
    dialogs.saveAnswers.push_back((folder_ / "stereo").string());
    UserClick("Button8");
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{"save: Windows Bitmap 32-bit|*bmp"}));
    const FileBytes bytes = ReadWholeFile((folder_ / "stereo.bmp").string());
    const std::vector<std::uint8_t> expected = EncodeBmp32(ws().ResultSlot.Working);
    // The file's bytes must match the encoder's output exactly.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.Data(), bytes.Data() + bytes.Size()), expected);
    EXPECT_TRUE(PicturesEqual(FilledPicture(3, 2, Color{200, 120, 90}), Read("stereo.bmp")));

    // A threshold of 10 takes the result to 210,130,100. Save then rewrites stereo.bmp without a
    // dialog, and the folder still holds one file.
    form.Control<QSpinBox>("SpinEdit1")->setValue(10);
    UserClick("Button10");
    UserClick("Button9");
    EXPECT_TRUE(PicturesEqual(FilledPicture(3, 2, Color{210, 130, 100}), Read("stereo.bmp")));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(ResultCommandsTest, ChosenBitmapIsReplacedNotDoubled)
{
    // ".BMP" in capitals counts as the extension already present.
    dialogs.saveAnswers.push_back((folder_ / "stereo.BMP").string());
    UserClick("Button8");
    EXPECT_TRUE(fs::exists(folder_ / "stereo.BMP"));
    EXPECT_FALSE(fs::exists(folder_ / "stereo.BMP.bmp"));
}

TEST_F(ResultCommandsTest, SaveWithoutAConfirmedNameWritesNothing)
{
    UserClick("Button9");  // Choose file never clicked
    dialogs.saveAnswers.push_back(std::nullopt);
    UserClick("Button8");  // cancelled
    UserClick("Button9");
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{"message: Выберите файл!", "save: Windows Bitmap 32-bit|*bmp",
                                                     "message: Выберите файл!"}));
    // No stray file named only ".bmp" appears in the working folder, and the scratch folder stays
    // empty.
    EXPECT_FALSE(fs::exists(".bmp"));
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(ResultCommandsTest, ChooseFileWhileNotReadyStillReplacesTheDialog)
{
    dialogs.saveAnswers.push_back((folder_ / "first").string());
    UserClick("Button8");
    TForm1 fresh(ws(), dialogs);  // a new start on the same workspace: nothing ready
    dialogs.log.clear();
    fresh.Click("Button8");
    fresh.Click("Button9");
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{"message: Изображение не готово!",
                                                     "message: Изображение не готово!"}));
    // Although not ready, Choose file still replaced the remembered target with an empty name.
    EXPECT_EQ(ws().TargetDialog, std::optional<std::string>(""));
}

TEST_F(ResultCommandsTest, BatchOutputNameIsWrittenWithoutADialog)
{
    // The batch name is used as given, with no dialog.
    ws().BatchOutputName = (folder_ / "pair_out.bmp").string();
    UserClick("Button8");
    EXPECT_TRUE(dialogs.log.empty());
    EXPECT_TRUE(PicturesEqual(FilledPicture(3, 2, Color{200, 120, 90}), Read("pair_out.bmp")));
}

TEST_F(ResultCommandsTest, PreviewWritesAPrivateFileAndOpensIt)
{
    UserClick("Button11");
    UserClick("Button11");
    const std::string preview = form.PreviewFileName();
    // Both previews open the same file path.
    EXPECT_EQ(dialogs.opened, (std::vector<std::string>{preview, preview}));
    EXPECT_EQ(fs::path(preview).filename(), "temp.bmp");
    struct stat info {};
    ASSERT_EQ(::stat(fs::path(preview).parent_path().c_str(), &info), 0);
    // The preview folder has no group or other permission bits.
    EXPECT_EQ(info.st_mode & 0077, 0u) << "the folder is the user's alone";
    EXPECT_TRUE(PicturesEqual(FilledPicture(3, 2, Color{200, 120, 90}), ReadBmpFile(preview)));
}

// Without a runtime folder the preview goes to a folder of its own, made
// once for the session: a link planted in the shared folder under the name
// the preview once had there leads nowhere.
TEST_F(ResultCommandsTest, PreviewWithoutARuntimeFolderWritesToAPrivateFolderOfItsOwn)
{
    // A file outside the preview, and a link named temp.bmp in the shared folder pointing at it.
    const fs::path victim = folder_ / "someone-elses.txt";
    std::ofstream(victim) << "not yours";
    fs::create_symlink(victim, folder_ / "temp.bmp");
    // An empty runtime folder, with the scratch folder as the shared one.
    form.SetPreviewLocations("", folder_.string());
    UserClick("Button11");
    UserClick("Button11");
    ASSERT_EQ(dialogs.opened.size(), 2u);
    EXPECT_EQ(dialogs.opened[0], dialogs.opened[1]);
    const fs::path preview = dialogs.opened[0];
    // The preview sits in a subfolder created directly in the shared folder.
    EXPECT_EQ(preview.parent_path().parent_path(), folder_);
    struct stat info {};
    // lstat is used, so a link in the folder's place would not count as a directory. The folder
    // must be 0700 and the file 0600.
    ASSERT_EQ(::lstat(preview.parent_path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(preview.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(PicturesEqual(FilledPicture(3, 2, Color{200, 120, 90}), ReadBmpFile(preview.string())));
    std::ifstream in(victim);
    // The victim file's contents are unchanged, so nothing was written through the link.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not yours");
}

TEST_F(ResultCommandsTest, PreviewWithNothingToOpenItSaysWhereTheFileIs)
{
    dialogs.launcherPresent = false;
    UserClick("Button11");
    const std::string preview = form.PreviewFileName();
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{"open (no launcher): " + preview,
                                                     std::string("message: ") + kNoViewerMessage + preview}));
    EXPECT_TRUE(PicturesEqual(FilledPicture(3, 2, Color{200, 120, 90}), ReadBmpFile(preview)));
}

TEST_F(ResultCommandsTest, FailedWriteIsReportedAndKeepsThePreviousFile)
{
    ws().BatchOutputName = "/dev/full";  // a full disk (Choose file would append ".bmp")
    UserClick("Button8");
    // The system's text for a full disk follows the file name.
    EXPECT_EQ(dialogs.log.back(), "error: Cannot write file \"/dev/full\". No space left on device");
    ws().BatchOutputName.clear();

    const std::string kept = Bitmap("kept.bmp", 1, 1, Color{5, 5, 5});
    // A folder that does not exist makes the write fail.
    dialogs.saveAnswers.push_back((folder_ / "missing-folder" / "out").string());
    UserClick("Button8");
    // rfind with position 0 tests for the prefix only, since the system's text follows it.
    EXPECT_EQ(dialogs.log.back().rfind("error: Cannot write file", 0), 0u);
    // The earlier file is untouched, and the result stays ready.
    EXPECT_EQ(ReadBmpFile(kept).Pixel(0, 0), (Color{5, 5, 5}));
    EXPECT_TRUE(ws().ResultSlot.Ready);
}

}  // namespace
}  // namespace zorvel
