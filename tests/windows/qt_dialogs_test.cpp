// The Qt implementation of the dialog interface, answered by a timer as a
// user would answer the modal dialog.

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "formats/BmpWriter.h"
#include "picture_files/PictureLoader.h"
#include "platform/QtDialogs.h"
#include "support/PixelAssertions.h"
#include "support/TempFolder.h"
#include "windows/Program.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"

namespace zorvel {
namespace {

namespace fs = std::filesystem;

// Runs `answer` on the modal widget once it is shown.
void WhenModal(std::function<void(QWidget*)> answer)
{
    // The zero-delay timer runs inside the modal dialog's own event loop, after the click that
    // opens it. If no modal widget is up yet, the lambda queues itself again, so it keeps polling
    // on each pass of the loop until one appears.
    QTimer::singleShot(0, [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            WhenModal(answer);
            return;
        }
        answer(modal);
    });
}

// Runs `answer` on the modal message box once one with that text is shown.
void WhenMessageBox(const std::string& text, std::function<void(QMessageBox*)> answer)
{
    // Checking visibility and the exact text as well as the type skips any other message box, such
    // as one still closing. Without these checks the answer would go to the wrong box; on no match
    // the lambda queues itself again.
    QTimer::singleShot(0, [text, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->text().toStdString() != text) {
            WhenMessageBox(text, answer);
            return;
        }
        answer(box);
    });
}

// The windows as the program makes them: the list window's add dialog, its
// question and its messages belong to it, and the add dialog has no places bar.
TEST(QtDialogsTest, ListWindowDialogsBelongToTheListWindow)
{
    ZorvelProgram program;
    TForm2& list = program.Form2();
    QWidget* addParent = nullptr;
    bool placesShown = true;
    // The answer has to be queued before the click, because the click blocks in the dialog's event
    // loop until the answer rejects it. A missing child named "sidebar" counts as the places bar
    // not shown.
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        addParent = dialog->parentWidget();
        auto* places = dialog->findChild<QWidget*>("sidebar");
        placesShown = places && places->isVisible();
        dialog->reject();
    });
    list.Control<QAbstractButton>("Button1")->click();
    EXPECT_EQ(addParent, &list);
    EXPECT_FALSE(placesShown);

    // Puts one entry into the list before Button3 is clicked.
    InsertSorted(*list.Control<QListWidget>("ListBox1"), "a.bmp");
    std::vector<QWidget*> parents;
    // The second wait is queued inside the first answer and before Yes is clicked. The count
    // message opens only after that click, so parents fills in order: the question's parent, then
    // the message's.
    WhenMessageBox(kBatchQuestion, [&](QMessageBox* box) {
        parents.push_back(box->parentWidget());
        WhenMessageBox(kBatchCountMessage, [&](QMessageBox* message) {
            parents.push_back(message->parentWidget());
            message->button(QMessageBox::Ok)->click();
        });
        box->button(QMessageBox::Yes)->click();
    });
    list.Control<QAbstractButton>("Button3")->click();
    EXPECT_EQ(parents, (std::vector<QWidget*>{&list, &list}));
}

TEST(QtDialogsTest, MessageCaptionFollowsTheExecutableName)
{
    struct Case {
        const char* path;
        const char* caption;
    };
    // Each case maps a path to a caption. The directory is dropped and the name is cut at its
    // first dot, so "my.prog.v2" gives "my". "ZORVEL.EXE" is expected as "Zorvel", while a bare
    // "zorvel" stays as it is.
    for (const Case c : {Case{"/usr/bin/Zorvel", "Zorvel"}, {"/opt/ZORVEL.EXE", "Zorvel"},
                         {"/x/my.prog.v2", "my"}, {"zorvel", "zorvel"}})
        EXPECT_EQ(DefaultApplicationTitle(c.path), QString(c.caption)) << c.path;
}

TEST(QtDialogsTest, FiltersBecomeQtNameFilters)
{
    // Each "text|patterns" pair becomes "text (patterns)", with ';' between patterns turned into a
    // space. The misspelt "WIndows" must come through untouched, as must a pattern with no dot
    // such as "*bmp".
    EXPECT_EQ(QtNameFilters("WIndows Bitmap|*.bmp|JPEG image|*.jpg;*.jpeg"),
              (QStringList{"WIndows Bitmap (*.bmp)", "JPEG image (*.jpg *.jpeg)"}));
    EXPECT_EQ(QtNameFilters("Windows Bitmap 32-bit|*bmp"), (QStringList{"Windows Bitmap 32-bit (*bmp)"}));
}

TEST(QtDialogsTest, ConfirmCountsOnlyYes)
{
    QtDialogs dialogs;
    for (const auto& [button, expected] : {std::pair{QMessageBox::Yes, true}, {QMessageBox::No, false}}) {
        QString title;
        // A structured binding can't be captured directly by a lambda before C++20, so button is
        // copied into an init-capture.
        WhenModal([&, button = button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            title = box->windowTitle();
            box->button(button)->click();
        });
        // Only Yes gives true, and both answers are shown in a box titled "Information".
        EXPECT_EQ(dialogs.Confirm("Начать?"), expected);
        EXPECT_EQ(title, QString("Information"));
    }
}

TEST(QtDialogsTest, OpenPictureShowsAPreviewAndReportsTheFilterEntry)
{
    const testing::TempFolder scratch("zorvel-dialogs");
    const fs::path& folder = scratch.Dir();
    const std::string file = (folder / "left.bmp").string();
    WriteBmp32File(testing::FilledPicture(40, 20, Color{200, 10, 10}), file);

    QtDialogs dialogs(nullptr, PreviewPixels);
    bool previewShown = false;
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // The index 2 passed to OpenPicture is 1-based, so the JPEG filter comes up selected; the
        // answer then switches to the bitmap filter.
        EXPECT_EQ(dialog->selectedNameFilter(), QString("JPEG image (*.jpg *.jpeg)"));
        dialog->selectNameFilter("WIndows Bitmap (*.bmp)");
        dialog->setDirectory(QString::fromStdString(folder.string()));
        dialog->selectFile(QString::fromStdString(file));
        // Emitting currentChanged by hand runs the preview for the file. The preview counts as
        // shown when some label's pixmap has the file's red fill at its corner pixel.
        emit dialog->currentChanged(QString::fromStdString(file));
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (!label->pixmap().isNull()) previewShown = label->pixmap().toImage().pixel(0, 0) == qRgb(200, 10, 10);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    const auto choice = dialogs.OpenPicture("WIndows Bitmap|*.bmp|JPEG image|*.jpg;*.jpeg", 2);
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->fileName, file);
    // The returned index is 1-based within the filter string: the bitmap filter, first of two,
    // gives 1.
    EXPECT_EQ(choice->filterIndex, 1);
    EXPECT_TRUE(previewShown);
}

}  // namespace
}  // namespace zorvel
