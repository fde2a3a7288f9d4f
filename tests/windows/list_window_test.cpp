/*
 * Tests the file-list window and the batch run it drives through the main window: the window's
 * layout, how its two lists sort and lose items, and how a run pairs the lists by position,
 * applies the red + cyan recipe and writes each result beside its right picture. Each test queues
 * answers in the scripted dialogs, clicks a real button, then compares the dialog log with the
 * prompts expected in order. Code that must run in the middle of a run hangs on the dialog hooks
 * or on zero-delay timers, which fire because the main window processes events between rows.
 * Fixtures live in the fixture's temporary folder, and results are checked by IsResultFile against
 * RedCyan of their pair.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTimer>

#include <utility>

#include "picture_files/ResultFile.h"
#include "picture_files/SourcePictures.h"
#include "windows/RecipeTestSupport.h"

namespace zorvel {
namespace {

using testing::IsResultFile;
using testing::PatternPicture;
using testing::RedCyan;
using testing::RecipeTest;
using Log = std::vector<std::string>;

// The log entries as the scripted dialogs record them, a kind prefix and then the text; they must
// match dialogs.log character for character, the open-files entry joining filter and title with "
// / ".
const std::string kConfirm = std::string("confirm: ") + kBatchQuestion;
const std::string kDone = std::string("message: ") + kBatchDoneMessage;
const std::string kOpenFiles = std::string("open-files: ") + kAddFilesFilter + " / " + kAddFilesTitle;

// Reads the texts in display order, that is after the list's own sorting; the named list must
// exist in the window.
QStringList Items(const TForm2& window, const char* listName)
{
    QStringList items;
    const auto* list = window.Control<QListWidget>(listName);
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
}

class ListWindowTest : public RecipeTest {
protected:
    // Queues the files as the answer of the next open-files dialog before the click opens it; an
    // empty vector plays a cancelled dialog, and each call adds one open-files entry to the log.
    void Add(const char* button, const std::vector<std::string>& files)
    {
        dialogs.openFilesAnswers.push_back(files);
        UserClick(list, button);
    }

    // One picture pair per entry, written under the temporary folder and
    // added to the lists.
    // Copies of a pair (the lists below) share its pictures.
    struct Pair {
        Pair(QString leftFile, QString rightFile, TBitmap leftPicture, TBitmap rightPicture)
            : leftName(std::move(leftFile)), rightName(std::move(rightFile)), left(std::move(leftPicture)),
              right(std::move(rightPicture))
        {
        }
        // Needed because a vector built from a braced list copies each element, and the tests
        // later compute RedCyan from the copies, which must hold the same pictures that were
        // written.
        Pair(const Pair& other)
            : leftName(other.leftName), rightName(other.rightName), left(other.left.Share()),
              right(other.right.Share())
        {
        }
        QString leftName, rightName;
        TBitmap left, right;
    };
    // Writes every picture first and then adds all lefts in one dialog and all rights in another,
    // so the log gains two entries; the lists then sort their files, and the batch pairs them by
    // their sorted position, not by the order given here.
    void AddPairs(const std::vector<Pair>& pairs)
    {
        std::vector<std::string> lefts, rights;
        for (const Pair& p : pairs) {
            lefts.push_back(WriteFixture(p.leftName, p.left));
            rights.push_back(WriteFixture(p.rightName, p.right));
        }
        Add("Button1", lefts);
        Add("Button4", rights);
    }

    // The answer is queued before the click because the run asks its question at once; with false
    // nothing else happens.
    void RunBatch(bool answer = true)
    {
        dialogs.confirmAnswers.push_back(answer);
        UserClick(list, "Button3");
    }

    // The state every finished or failed run must leave: all three batch names empty.
    bool BatchNamesEmpty()
    {
        return ws().BatchLeftName.empty() && ws().BatchRightName.empty() && ws().BatchOutputName.empty();
    }
};

// ---- the window -------------------------------------------------------------

struct ControlCase {
    const char* name;
    QRect geometry;
    const char* caption;
};

// Designed geometry as x, y, width, height, and the expected caption; the lists are neither labels
// nor push buttons, so their empty caption is never compared.
const ControlCase kControls[] = {
    {"Label1", {80, 8, 118, 13}, "\"Левые \" изображения"},
    {"Label2", {344, 8, 121, 13}, "\"Правые\" изображения"},
    {"ListBox1", {16, 24, 257, 329}, ""},
    {"ListBox2", {288, 24, 257, 329}, ""},
    {"Button1", {16, 360, 81, 25}, "Добавить"},
    {"Button2", {112, 360, 75, 25}, "Удалить"},
    {"Button4", {384, 360, 75, 25}, "Добавить"},
    {"Button5", {472, 360, 75, 25}, "Удалить"},
    {"Button3", {200, 360, 169, 25}, "Автообработка"},
};

TEST_F(ListWindowTest, WindowAndEveryControlAsDesigned)
{
    EXPECT_TRUE(list.isHidden()) << "created hidden";
    EXPECT_EQ(list.windowTitle(), QString("Zorvel - Список файлов"));
    EXPECT_EQ(list.size(), QSize(561, 395));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(list.minimumSize(), list.maximumSize()) << "not resizable";
    EXPECT_EQ(list.pos(), QPoint(262, 161));
    EXPECT_EQ(list.windowType(), Qt::Dialog);
    EXPECT_FALSE(list.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(list.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(list.font(), WindowFont());
    for (const ControlCase& c : kControls) {
        auto* w = list.Control<QWidget>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->parentWidget(), &list) << c.name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), QString::fromUtf8(c.caption)) << c.name;
            // A label's size hint wider than the label would mean its text is cut off.
            EXPECT_LE(label->sizeHint().width(), label->width()) << c.name << " is clipped";
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(button->text(), QString::fromUtf8(c.caption)) << c.name;
            // The caption's width plus 8 pixels of margin must fit inside the button.
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width()) << c.name;
        }
    }
    // Follows the focus chain from ListBox1, keeping the first appearance of each list and button
    // until all seven are found; the 50-step bound ends the walk if the chain never reaches them.
    QStringList chain;
    QWidget* w = list.Control<QWidget>("ListBox1");
    for (int i = 0; i < 50 && chain.size() < 7; ++i, w = w->nextInFocusChain())
        if (w->objectName().startsWith("ListBox") || w->objectName().startsWith("Button"))
            if (!chain.contains(w->objectName())) chain << w->objectName();
    // Button3, although it sits between Button2 and Button4, comes last in the tab order.
    EXPECT_EQ(chain, (QStringList{"ListBox1", "ListBox2", "Button1", "Button2", "Button4", "Button5", "Button3"}));
}

// The row height stays 13 whatever the font: a 16-point font, which would otherwise give taller
// rows, is set after the items are added, and each item must start exactly 13 pixels below the one
// before it.
TEST_F(ListWindowTest, ItemsAreThirteenPixelsHigh)
{
    Add("Button1", {"/p/a.bmp", "/p/b.bmp", "/p/c.bmp"});
    Add("Button4", {"/p/d.bmp"});
    // Shown so that the items are laid out and have rectangles to measure.
    list.show();
    for (const char* name : {"ListBox1", "ListBox2"}) {
        auto* box = list.Control<QListWidget>(name);
        // Whatever font the desktop gives the lists.
        box->setFont(QFont(QStringLiteral("Liberation Sans"), 16));
        for (int i = 0; i < box->count(); ++i) {
            const QRect rect = box->visualItemRect(box->item(i));
            EXPECT_EQ(rect.height(), 13) << name << " item " << i;
            EXPECT_EQ(rect.top(), box->visualItemRect(box->item(0)).top() + 13 * i) << name << " item " << i;
        }
    }
}

TEST_F(ListWindowTest, ListsStaySortedIgnoringCaseAndKeepDuplicates)
{
    // Case is ignored, so "/p/A.bmp" sorts before the lower-case "/p/b.bmp".
    Add("Button1", {"/p/b.bmp", "/p/A.bmp", "/p/c.bmp"});
    EXPECT_EQ(Items(list, "ListBox1"), (QStringList{"/p/A.bmp", "/p/b.bmp", "/p/c.bmp"}));
    // A second add inserts each file at its place; the same file may stand twice.
    Add("Button1", {"/p/b.bmp", "/p/a.bmp", "/p/B2.bmp"});
    // "/p/A.bmp" stays before the later "/p/a.bmp", and "/p/b.bmp" appears twice because
    // duplicates are kept.
    EXPECT_EQ(Items(list, "ListBox1"),
              (QStringList{"/p/A.bmp", "/p/a.bmp", "/p/b.bmp", "/p/b.bmp", "/p/B2.bmp", "/p/c.bmp"}));
    // The right list is its own; a cancelled dialog changes nothing.
    Add("Button4", {"/q/Z.bmp", "/q/y.bmp"});
    Add("Button4", {});
    EXPECT_EQ(Items(list, "ListBox2"), (QStringList{"/q/y.bmp", "/q/Z.bmp"}));
    EXPECT_EQ(Items(list, "ListBox1").size(), 6);
    // Four entries, one per dialog shown, the cancelled one included.
    EXPECT_EQ(dialogs.log, (Log(4, kOpenFiles)));
}

TEST_F(ListWindowTest, OrderFollowsTheLocale)
{
    // In Russian, ё sorts with е (before ж), although its code comes after ж's.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    Add("Button1", {"жук.bmp", "ёж.bmp", "Елка.bmp"});
    // The default is restored right after the add, since the sorting happens when items are
    // inserted, so later tests keep the usual locale.
    QLocale::setDefault(saved);
    // Worked order: "ёж" comes first because ё counts as е and then ж precedes л, and "Елка" is
    // placed ignoring its capital.
    EXPECT_EQ(Items(list, "ListBox1"), (QStringList{"ёж.bmp", "Елка.bmp", "жук.bmp"}));
}

TEST_F(ListWindowTest, RemoveDeletesTheSelectedItemOrNothing)
{
    // The same steps run for each list with its own add and remove buttons; the add button is
    // chosen from the list name.
    for (const auto& [listName, remove] : {std::pair{"ListBox1", "Button2"}, std::pair{"ListBox2", "Button5"}}) {
        SCOPED_TRACE(listName);
        Add(std::string(listName) == "ListBox1" ? "Button1" : "Button4", {"/p/a.bmp", "/p/b.bmp", "/p/c.bmp"});
        dialogs.log.clear();
        UserClick(list, remove);
        EXPECT_EQ(Items(list, listName).size(), 3) << "nothing selected";
        // Selects the middle item, "/p/b.bmp".
        list.Control<QListWidget>(listName)->setCurrentRow(1);
        UserClick(list, remove);
        EXPECT_EQ(Items(list, listName), (QStringList{"/p/a.bmp", "/p/c.bmp"}));
        UserClick(list, remove);
        // A third click with nothing selected removes nothing, so removing an item leaves no
        // current row behind.
        EXPECT_EQ(Items(list, listName), (QStringList{"/p/a.bmp", "/p/c.bmp"})) << "the selection went with its item";
        EXPECT_TRUE(dialogs.log.empty());
    }
}

TEST_F(ListWindowTest, ClosingHidesAndTheMainWindowShowsTheSameListsAgain)
{
    Add("Button1", {"/p/a.bmp"});
    Add("Button4", {"/p/r.bmp"});
    UserClick(form, "BitBtn2");
    EXPECT_TRUE(list.isVisible());
    // Closing is accepted but only hides the window, which keeps its lists for the next time
    // BitBtn2 shows it.
    EXPECT_TRUE(list.close());
    EXPECT_TRUE(list.isHidden());
    form.LockMainControls(false);  // the bitmap button is never locked
    UserClick(form, "BitBtn2");
    EXPECT_TRUE(list.isVisible());
    EXPECT_EQ(Items(list, "ListBox1"), QStringList{"/p/a.bmp"});
    EXPECT_EQ(Items(list, "ListBox2"), QStringList{"/p/r.bmp"});
}

// ---- the batch run ------------------------------------------------------------

TEST(BatchOutputNameTest, RightFolderThenBothBaseNames)
{
    struct Case {
        const char* left;
        const char* right;
        const char* output;
    };
    // Each output takes the right file's folder and joins both base names with "_" plus ".bmp": in
    // "/a.d/x" + "/b.d/y.v2.bmp" only the last extension goes, giving "y.v2", the folder's dot is
    // not an extension, a missing extension still yields ".bmp", "l.BMP" loses its upper-case
    // extension and backslash paths keep their drive.
    for (const Case c : {Case{"/a/scene1.bmp", "/a/B/scene1r.bmp", "/a/B/scene1_scene1r.bmp"},
                         {"/a/frame7.bmp", "/a/B/frame7", "/a/B/frame7_frame7.bmp"},
                         {"/a.d/x", "/b.d/y.v2.bmp", "/b.d/x_y.v2.bmp"},
                         {"C:\\L\\l.BMP", "C:\\R\\r.bmp", "C:\\R\\l_r.bmp"}})
        EXPECT_EQ(PairOutputName(c.left, c.right), c.output) << c.left << " + " << c.right;
}

TEST_F(ListWindowTest, MakesEveryPairAndWritesItBesideItsRightPicture)
{
    // Added out of order; the sorted lists pair them as written here only
    // when letter case is ignored.
    const std::vector<Pair> pairs = {
        {"L/Scene2.bmp", "C/scene2r.bmp", PatternPicture(5, 3, 1), PatternPicture(5, 3, 2)},
        {"L/scene1.bmp", "B/scene1r.bmp", PatternPicture(4, 4, 3), PatternPicture(4, 4, 4)},
        {"L/frame7.bmp", "B/frame7r.bmp", PatternPicture(2, 6, 5), PatternPicture(2, 6, 6)},
    };
    // Sorted, the lefts read frame7, scene1, Scene2 and the rights B/frame7r, B/scene1r,
    // C/scene2r, so each position meets its own pair.
    AddPairs(pairs);
    list.show();
    form.show();
    bool lockedDuringAPass = false;
    QWidget* activeDuringAPass = nullptr;
    // The timer fires at the first event processing inside a pass: the main controls must be
    // locked then, and after further events the main form must still be the active window.
    QTimer::singleShot(0, &list, [&] {
        lockedDuringAPass = MainControlsEnabled(false);
        QApplication::processEvents();
        activeDuringAPass = QApplication::activeWindow();
    });
    QWidget* activeAtTheEnd = nullptr;
    // Runs while the finishing message is shown, when the list window should be active again.
    dialogs.onMessage = [&](const std::string&) {
        QApplication::processEvents();
        activeAtTheEnd = QApplication::activeWindow();
    };
    dialogs.log.clear();

    RunBatch();

    EXPECT_EQ(dialogs.log, (Log{kConfirm, kDone}));
    EXPECT_TRUE(IsResultFile(PathOf("B/frame7_frame7r.bmp"), RedCyan(pairs[2].left, pairs[2].right)));
    EXPECT_TRUE(IsResultFile(PathOf("B/scene1_scene1r.bmp"), RedCyan(pairs[1].left, pairs[1].right)));
    EXPECT_TRUE(IsResultFile(PathOf("C/Scene2_scene2r.bmp"), RedCyan(pairs[0].left, pairs[0].right)));
    // All fixtures and results sit in the L, B and C folders, so any file at the top would be
    // stray output.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 0) << "nothing beside the folders";
    EXPECT_TRUE(lockedDuringAPass);
    EXPECT_EQ(activeDuringAPass, &form);
    EXPECT_EQ(activeAtTheEnd, &list);
    EXPECT_TRUE(MainControlsEnabled(true));
    EXPECT_TRUE(BatchNamesEmpty());
    // The controls keep the recipe's settings after the run.
    ExpectRecipeControls();
}

// A batch of small pairs, whose passes are each far shorter than the
// window's interval: the window still processes events all along the run.
// Every reading of the clock here takes a millisecond of work.
TEST_F(ListWindowTest, WindowProcessesEventsThroughoutABatchOfSmallPairs)
{
    std::vector<Pair> pairs;
    for (int i = 0; i < 8; ++i)
        pairs.push_back({QString("L/p%1.bmp").arg(i), QString("R/p%1r.bmp").arg(i), PatternPicture(3, 2, i),
                         PatternPicture(3, 2, i + 1)});
    AddPairs(pairs);
    // A fake clock that advances one millisecond per reading, so elapsed time equals the number of
    // readings.
    std::chrono::steady_clock::time_point now{};
    int readings = 0;
    form.SetEventClock([&] {
        ++readings;
        return now += std::chrono::milliseconds(1);
    });
    // Restores the window's real interval, which the fixture had set to zero.
    form.SetEventInterval(EventCadence::kInterval);
    std::vector<int> processedAtReading;
    // A zero-interval timer fires each time events are processed and notes how many clock readings
    // had been taken by then.
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { processedAtReading.push_back(readings); });
    // Stopped at the finishing message so that only events processed during the run are counted.
    dialogs.onMessage = [&](const std::string&) { ticker.stop(); };
    ticker.start();

    RunBatch();

    EXPECT_EQ(dialogs.log.back(), kDone);
    // Eight pairs of three passes of two rows: 48 rows, and more readings.
    ASSERT_GE(readings, 48);
    // At least four processings, so the gaps checked below say something about the whole run.
    ASSERT_GE(processedAtReading.size(), 4u);
    int previous = 0;
    for (const int at : processedAtReading) {
        // No two processings may lie more than 12 readings, that is 12 fake milliseconds, apart,
        // even across the boundary between two small pairs.
        EXPECT_LE(at - previous, 12) << "events processed at reading " << at;
        previous = at;
    }
}

TEST_F(ListWindowTest, ListsOfDifferentLengthsOrNoAnswerRunNothing)
{
    // Two pairs plus the extra right file b3 leave two lefts against three rights.
    AddPairs({{"a1.bmp", "b1.bmp", PatternPicture(2, 2, 1), PatternPicture(2, 2, 2)},
              {"a2.bmp", "b2.bmp", PatternPicture(2, 2, 1), PatternPicture(2, 2, 2)}});
    Add("Button4", {WriteFixture("b3.bmp", PatternPicture(2, 2, 2))});
    dialogs.log.clear();
    RunBatch(false);
    EXPECT_EQ(dialogs.log, (Log{kConfirm}));
    RunBatch();
    // With a yes the run only reports the differing counts; the no before it logged just its
    // question.
    EXPECT_EQ(dialogs.log, (Log{kConfirm, kConfirm, std::string("message: ") + kBatchCountMessage}));
    EXPECT_FALSE(ws().LeftSlot.Ready) << "nothing was loaded";
    // The five fixtures a1, a2, b1, b2 and b3 are the only files.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 5) << "nothing was written";
    // CheckBox2 is still checked, whereas the recipe would have cleared it.
    EXPECT_TRUE(form.Control<QCheckBox>("CheckBox2")->isChecked()) << "the controls were not touched";
}

// Counts how often a control was disabled or enabled.
class EnabledChanges : public QObject {
public:
    int count = 0;
    // Returns false so the event still reaches the control.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange) ++count;
        return false;
    }
};

TEST_F(ListWindowTest, EmptyListsLockUnlockAndFinish)
{
    EnabledChanges changes;
    form.Control<QWidget>("TrackBar1")->installEventFilter(&changes);
    RunBatch();
    EXPECT_EQ(dialogs.log, (Log{kConfirm, kDone}));
    // TrackBar1 changes state exactly twice: locked, then unlocked, although no pair ran.
    EXPECT_EQ(changes.count, 2) << "locked, then unlocked";
    EXPECT_TRUE(MainControlsEnabled(true));
    EXPECT_FALSE(ws().LeftSlot.Ready);
}

TEST_F(ListWindowTest, PairOfDifferentSizesIsSkippedWithItsMessage)
{
    const std::vector<Pair> pairs = {
        {"1.bmp", "R/1.bmp", PatternPicture(3, 2, 1), PatternPicture(3, 2, 2)},
        {"2.bmp", "R/2.bmp", PatternPicture(3, 2, 3), PatternPicture(2, 3, 4)},
        {"3.bmp", "R/3.bmp", PatternPicture(3, 2, 5), PatternPicture(3, 2, 6)},
    };
    // The second pair is 3 x 2 against 2 x 3; it is skipped with a message while the run goes on
    // to the third.
    AddPairs(pairs);
    dialogs.log.clear();
    RunBatch();
    EXPECT_EQ(dialogs.log, (Log{kConfirm, std::string("message: ") + kSizeMismatchMessage, kDone}));
    // Names from "1.bmp" and "R/1.bmp": the right folder R with bases "1" and "1" gives
    // "R/1_1.bmp".
    EXPECT_TRUE(IsResultFile(PathOf("R/1_1.bmp"), RedCyan(pairs[0].left, pairs[0].right)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(PathOf("R/2_2.bmp"))));
    EXPECT_TRUE(IsResultFile(PathOf("R/3_3.bmp"), RedCyan(pairs[2].left, pairs[2].right)));
}

// An error ends the run after its box: what was written stays, the window
// is unlocked and the batch names are emptied.
TEST_F(ListWindowTest, ErrorEndsTheRunAndLeavesTheWindowUsable)
{
    struct Case {
        const char* what;
        const char* rightName;  // of the second pair
        std::function<void(const std::string& path)> spoil;
        std::string error;  // with {} for the right file's path
    };
    const Case cases[] = {
        {"missing file", "R/2.bmp", [](const std::string& path) { QFile::remove(QString::fromStdString(path)); },
         "Cannot open file \"{}\". No such file or directory"},
        {"not a bitmap", "R/2.bmp",
         [](const std::string& path) {
             QFile file(QString::fromStdString(path));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("plain text, not a picture");
         },
         kInvalidBitmapMessage},
        {"right name without a dot", "R/2", [](const std::string&) {}, "Unknown picture file extension ()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs in a fresh folder swapped in for the fixture's, so earlier cases' files
        // cannot be found; swapping back at the end lets caseDir remove this case's folder when it
        // goes out of scope.
        QTemporaryDir caseDir;
        dir.swap(caseDir);
        // Cleared so that the previous case's items do not join this case's pairs.
        list.Control<QListWidget>("ListBox1")->clear();
        list.Control<QListWidget>("ListBox2")->clear();
        const std::vector<Pair> pairs = {
            {"1.bmp", "R/1.bmp", PatternPicture(3, 2, 1), PatternPicture(3, 2, 2)},
            {"2.bmp", c.rightName, PatternPicture(3, 2, 3), PatternPicture(3, 2, 4)},
            {"3.bmp", "R/3.bmp", PatternPicture(3, 2, 5), PatternPicture(3, 2, 6)},
        };
        AddPairs(pairs);
        // Spoiled only after it was written and added, so it still stands in the list.
        c.spoil(PathOf(c.rightName));
        bool lockedAtTheError = false;
        std::string namesAtTheError;
        dialogs.onError = [&](const std::string&) {
            lockedAtTheError = MainControlsEnabled(false);
            // Recorded while the error box is shown: the window must still be locked and the batch
            // must still name the failing right file.
            namesAtTheError = ws().BatchRightName;
        };
        dialogs.log.clear();

        RunBatch();

        std::string error = c.error;
        // Puts the right file's full path in place of "{}", as in the missing-file case.
        if (const auto at = error.find("{}"); at != std::string::npos) error.replace(at, 2, PathOf(c.rightName));
        EXPECT_EQ(dialogs.log, (Log{kConfirm, "error: " + error}));
        EXPECT_TRUE(IsResultFile(PathOf("R/1_1.bmp"), RedCyan(pairs[0].left, pairs[0].right)));
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(PathOf("R/3_3.bmp")))) << "the run ended";
        EXPECT_TRUE(lockedAtTheError);
        EXPECT_EQ(namesAtTheError, PathOf(c.rightName));
        EXPECT_TRUE(MainControlsEnabled(true));
        EXPECT_TRUE(BatchNamesEmpty());
        dir.swap(caseDir);
    }
}

TEST_F(ListWindowTest, ItemDeletedDuringARunEndsItWithTheListIndexError)
{
    AddPairs({{"1.bmp", "R/1.bmp", PatternPicture(3, 2, 1), PatternPicture(3, 2, 2)},
              {"2.bmp", "R/2.bmp", PatternPicture(3, 2, 3), PatternPicture(3, 2, 4)}});
    // Fires during the first pair and deletes the second right item, so when the run reaches
    // position 1 that list holds a single item.
    QTimer::singleShot(0, &list, [&] {
        list.Control<QListWidget>("ListBox2")->setCurrentRow(1);
        UserClick(list, "Button5");
    });
    dialogs.log.clear();
    RunBatch();
    EXPECT_EQ(dialogs.log, (Log{kConfirm, "error: List index out of bounds (1)"}));
    // The first pair's result, written before the deletion, stays.
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(PathOf("R/1_1.bmp"))));
    EXPECT_TRUE(MainControlsEnabled(true));
    EXPECT_TRUE(BatchNamesEmpty());
}

TEST_F(ListWindowTest, AfterARunTheCommandsShowTheirDialogsAgain)
{
    AddPairs({{"1.bmp", "R/1.bmp", PatternPicture(3, 2, 1), PatternPicture(3, 2, 2)}});
    RunBatch();
    dialogs.log.clear();
    UserClick(form, "Button1");
    UserClick(form, "Button2");
    UserClick(form, "Button8");
    // No answers are queued, so each dialog these commands open is logged as unscripted; the run
    // must not leave them using its batch names.
    EXPECT_EQ(dialogs.log, (Log{std::string("(unscripted) open-picture: ") + kOpenPictureFilter + " #1",
                                std::string("(unscripted) open-picture: ") + kOpenPictureFilter + " #1",
                                std::string("(unscripted) save: ") + kResultFilter}));
}

// A second click during a pass runs a whole second run inside the first. The
// first then makes its pair again, since the slots hold the second run's
// last pair, and every file ends with its own pair's picture.
TEST_F(ListWindowTest, RunStartedDuringAPassCompletesAndTheFirstGoesOn)
{
    const std::vector<Pair> pairs = {
        {"1.bmp", "R/1.bmp", PatternPicture(6, 5, 1), PatternPicture(6, 5, 2)},
        {"2.bmp", "R/2.bmp", PatternPicture(6, 5, 3), PatternPicture(6, 5, 4)},
    };
    AddPairs(pairs);
    // Fires during a pass of the first run, queues its own yes and starts a complete second run
    // there.
    QTimer::singleShot(0, &list, [&] { RunBatch(); });
    std::vector<bool> lockedAtEachEnd;
    dialogs.onMessage = [&](const std::string&) { lockedAtEachEnd.push_back(MainControlsEnabled(false)); };
    dialogs.log.clear();

    RunBatch();

    // The inner run asks and finishes before the outer one does, so the questions come first and
    // the finishing messages after.
    EXPECT_EQ(dialogs.log, (Log{kConfirm, kConfirm, kDone, kDone}));
    EXPECT_EQ(lockedAtEachEnd, (std::vector<bool>{true, false})) << "the inner run leaves the window locked";
    EXPECT_TRUE(IsResultFile(PathOf("R/1_1.bmp"), RedCyan(pairs[0].left, pairs[0].right)));
    EXPECT_TRUE(IsResultFile(PathOf("R/2_2.bmp"), RedCyan(pairs[1].left, pairs[1].right)));
    EXPECT_TRUE(MainControlsEnabled(true));
    EXPECT_TRUE(BatchNamesEmpty());
}

}  // namespace
}  // namespace zorvel
