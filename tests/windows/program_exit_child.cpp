// The program as its entry runs it, on scripted dialogs: large pictures are
// loaded and joined, a JPEG named ".JPG" goes through the bitmap entry and is
// refused, then the main window is closed and main returns, so that every
// static is destroyed. The exit test runs this as a child process and
// expects status 0; a step that did not happen as scripted gives 3. It
// starts as the program does: a runtime folder of its own when none is set.
#include <cstdio>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include "formats/BmpWriter.h"
#include "support/ScriptedDialogs.h"
#include "windows/Program.h"
#include "windows/Unit1.h"

namespace {

// 1000 x 1000 pixels: 4 MB of pixels, taken from the large-buffer pool.
constexpr int kSide = 1000;

zorvel::TBitmap Picture(int seed)
{
    zorvel::TBitmap picture;
    picture.SetSize(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            picture.SetPixel(x, y, zorvel::Color{static_cast<std::uint8_t>(x + seed), static_cast<std::uint8_t>(y),
                                                 static_cast<std::uint8_t>(x ^ y)});
    return picture;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const zorvel::OwnRuntimeFolder runtimeFolder;
    if (!runtimeFolder.Folder().empty()) std::fprintf(stderr, "runtime folder: %s\n", runtimeFolder.Folder().c_str());
    QApplication application(argc, argv);
    // The windows first, as in the program: the workspace exists before any
    // large picture does.
    zorvel::testing::ScriptedDialogs dialogs;
    zorvel::ZorvelProgram program(dialogs, dialogs);
    QTemporaryDir folder;
    if (!folder.isValid()) return 3;
    const std::string left = folder.filePath("left.bmp").toStdString();
    const std::string right = folder.filePath("right.bmp").toStdString();
    const std::string photo = folder.filePath("photo.JPG").toStdString();
    zorvel::WriteBmp32File(Picture(0), left);
    zorvel::WriteBmp32File(Picture(90), right);
    QImage jpeg(kSide, kSide, QImage::Format_RGB32);
    jpeg.fill(qRgb(10, 200, 30));
    if (!jpeg.save(QString::fromStdString(photo), "JPEG")) return 3;

    dialogs.openPictureAnswers = {zorvel::OpenPictureChoice{left, 1}, zorvel::OpenPictureChoice{right, 1},
                                  zorvel::OpenPictureChoice{photo, 1}};
    zorvel::TForm1& form1 = program.Form1();
    QTimer::singleShot(0, &form1, [&form1] {
        for (const char* button : {"Button1", "Button2", "Button3", "Button4", "Button7", "Button2"})
            form1.Control<QAbstractButton>(button)->click();
        form1.close();
    });
    const int status = program.Run();

    const zorvel::Workspace& ws = program.SharedWorkspace();
    const bool scripted = ws.ResultSlot.Ready && ws.ResultSlot.Working.Width() == kSide &&
                          !dialogs.log.empty() && dialogs.log.back() == "error: Invalid class typecast";
    if (!scripted) {
        for (const std::string& line : dialogs.log) std::fprintf(stderr, "%s\n", line.c_str());
        return 3;
    }
    return status;
}
