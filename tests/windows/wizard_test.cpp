/*
 * Drives the stereo-pair wizard started by Button12 through scripted dialog answers and checks the
 * exact sequence of logged prompts. It also checks the result file, the picture shown and the main
 * controls' enabled state. Answers are used up in order: one confirm, then the left and right
 * picture choices, then the save name. The cases cover a full run, a refusal, a cancelled load, a
 * failing save after the controls are locked, and a failing load before the lock. onMessage and
 * onError callbacks sample the controls' state at the moment a given box is shown.
 */
#include <QCheckBox>
#include <QSlider>
#include <QSpinBox>

#include "platform/Error.h"
#include "picture_files/ResultFile.h"
#include "picture_files/SourcePictures.h"
#include "windows/ImageView.h"
#include "windows/RecipeTestSupport.h"

namespace zorvel {
namespace {

using testing::PatternPicture;
using testing::PicturesEqual;
using testing::RedCyan;
using testing::RecipeTest;
using Log = std::vector<std::string>;

// The log line expected for each picture dialog, with the open filter and "#1".
const std::string kOpenPicture = std::string("open-picture: ") + kOpenPictureFilter + " #1";
// The save dialog logs only the result filter.
const std::string kSave = std::string("save: ") + kResultFilter;

std::string Message(const char* text) { return std::string("message: ") + text; }

using WizardTest = RecipeTest;

TEST_F(WizardTest, MakesTheRedCyanPictureOfTheChosenPair)
{
    const TBitmap left = PatternPicture(4, 3, 1);
    const TBitmap right = PatternPicture(4, 3, 2);
    const std::string leftName = WriteFixture("left.bmp", left);
    const std::string rightName = WriteFixture("right.bmp", right);
    dialogs.confirmAnswers = {true};
    dialogs.openPictureAnswers = {OpenPictureChoice{leftName, 1}, OpenPictureChoice{rightName, 1}};
    // The save name has no extension, yet the file is checked as "result.bmp", so the extension is
    // added when writing.
    dialogs.saveAnswers = {PathOf("result")};
    bool lockedDuringThePasses = false;
    // The completion message comes after the passes have run. Sampling the controls when it shows
    // tells whether they were still locked during the work.
    dialogs.onMessage = [&](const std::string& text) {
        if (text == "Создание завершено. Сохраните полученный файл") lockedDuringThePasses = MainControlsEnabled(false);
    };

    UserClick(form, "Button12");

    EXPECT_EQ(dialogs.log, (Log{"confirm: " + std::string(kWizardQuestion),
                                Message("Выберите изображение для левого глаза"), kOpenPicture,
                                Message("Выберите изображение для правого глаза"), kOpenPicture,
                                Message("Нажмите ОК для начала обработки"),
                                Message("Создание завершено. Сохраните полученный файл"), kSave}));
    EXPECT_TRUE(testing::IsResultFile(PathOf("result.bmp"), RedCyan(left, right)));
    EXPECT_TRUE(PicturesEqual(RedCyan(left, right), form.Control<ImageView>("Image3")->Picture().pixels));
    EXPECT_TRUE(lockedDuringThePasses);
    EXPECT_TRUE(MainControlsEnabled(true));
    ExpectRecipeControls();
    // TargetDialog keeps the chosen name without its extension.
    EXPECT_EQ(ws().TargetDialog, PathOf("result")) << "Save writes to the chosen file again";
}

TEST_F(WizardTest, NoDoesNothing)
{
    // Refusing logs only the question. Control values, the empty left slot and the enabled
    // controls are all left as they were.
    dialogs.confirmAnswers = {false};
    UserClick(form, "Button12");
    EXPECT_EQ(dialogs.log, (Log{"confirm: " + std::string(kWizardQuestion)}));
    EXPECT_TRUE(form.Control<QCheckBox>("CheckBox2")->isChecked()) << "controls keep their values";
    EXPECT_EQ(form.Control<QSlider>("TrackBar1")->value(), 50);
    EXPECT_FALSE(ws().LeftSlot.Ready);
    EXPECT_TRUE(MainControlsEnabled(true));
}

// The wizard does not look at what its loads achieved: every later step
// reports the missing picture itself.
TEST_F(WizardTest, CancelledLeftDialogShowsEachStepsOwnCheck)
{
    dialogs.confirmAnswers = {true};
    // A nullopt answer stands for the user cancelling the left dialog. Only one answer is given
    // because the right step reports the missing picture itself before any dialog opens. Three
    // passes each report it too, and then so does the save.
    dialogs.openPictureAnswers = {std::nullopt};
    UserClick(form, "Button12");
    const std::string notReady = Message(kNotReadyMessage);
    EXPECT_EQ(dialogs.log, (Log{"confirm: " + std::string(kWizardQuestion),
                                Message("Выберите изображение для левого глаза"), kOpenPicture,
                                Message("Выберите изображение для правого глаза"), notReady,
                                Message("Нажмите ОК для начала обработки"), notReady, notReady, notReady,
                                Message("Создание завершено. Сохраните полученный файл"), notReady}));
    EXPECT_TRUE(MainControlsEnabled(true));
    ExpectRecipeControls();
}

// An error after the controls are locked ends the wizard after its box and
// leaves the window usable.
TEST_F(WizardTest, ErrorAfterTheLockUnlocksAfterItsMessage)
{
    const std::string leftName = WriteFixture("left.bmp", PatternPicture(3, 2, 1));
    const std::string rightName = WriteFixture("right.bmp", PatternPicture(3, 2, 2));
    dialogs.confirmAnswers = {true};
    dialogs.openPictureAnswers = {OpenPictureChoice{leftName, 1}, OpenPictureChoice{rightName, 1}};
    // The folder does not exist, so writing the result fails after the save dialog.
    dialogs.saveAnswers = {PathOf("missing-folder/result")};
    bool lockedAtTheError = false;
    dialogs.onError = [&](const std::string&) { lockedAtTheError = MainControlsEnabled(false); };

    UserClick(form, "Button12");

    ASSERT_FALSE(dialogs.log.empty());
    const std::string error = "error: Cannot write file \"" + PathOf("missing-folder/result.bmp") + "\"";
    // rfind with a start position of 0 is a starts-with test, since the error text goes on past
    // the quoted path.
    EXPECT_EQ(dialogs.log.back().rfind(error, 0), 0u) << dialogs.log.back();
    EXPECT_EQ(dialogs.log[dialogs.log.size() - 2], kSave);
    EXPECT_TRUE(lockedAtTheError);
    EXPECT_TRUE(MainControlsEnabled(true));
    // The joined picture made before the failing save stays ready.
    EXPECT_TRUE(ws().ResultSlot.Ready) << "what the wizard did before the error stays";
}

// An error in a load, before the lock, ends the wizard there.
TEST_F(WizardTest, UnreadableLeftPictureEndsTheWizardAtItsLoad)
{
    dialogs.confirmAnswers = {true};
    dialogs.openPictureAnswers = {OpenPictureChoice{PathOf("none.bmp"), 1}};
    UserClick(form, "Button12");
    // The open error is the last entry: no right-eye prompt follows, so the wizard stopped at the
    // failed load.
    EXPECT_EQ(dialogs.log, (Log{"confirm: " + std::string(kWizardQuestion),
                                Message("Выберите изображение для левого глаза"), kOpenPicture,
                                "error: Cannot open file \"" + PathOf("none.bmp") + "\". No such file or directory"}));
    EXPECT_TRUE(MainControlsEnabled(true));
}

}  // namespace
}  // namespace zorvel
