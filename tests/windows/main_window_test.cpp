/*
 * Checks the main window's layout, controls and commands by driving it through the MainWindowTest
 * fixture. Tests find controls by object name and click them two ways. UserClick acts as a user:
 * disabled buttons ignore it, and errors appear as dialog lines. form.Click runs the command
 * regardless and lets its exceptions out. Results are read back from the workspace slots, the
 * image views and dialogs.log, and LoadSlots fills the left and right slots with no file dialog. A
 * hand-moved clock drives EventCadence to test progress and event processing, and QTimer callbacks
 * that fire inside a running pass test reentrancy; the help window and ScaleToFit have their own
 * tests.
 */
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <climits>

#include "windows/HelpWindow.h"
#include "windows/ImageView.h"
#include "support/WindowTestSupport.h"
#include "workspace/Operations.h"

namespace zorvel {
namespace {

using testing::FilledPicture;
using testing::MainWindowTest;
using testing::PicturesEqual;

// One row of the layout table: the control's object name, its parent widget's object name, its
// geometry in the parent's coordinates, and the text CaptionOf must return for it.
struct ControlCase {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* caption;  // title, text or tooltip
};

// Each Image sits 1 pixel inside its 322 x 242 Panel, leaving exactly 320 x 240 for the view.
// Captions are UTF-8, hence fromUtf8 when comparing. An empty caption also covers panels, images,
// spin boxes, the slider and the bar, for which CaptionOf returns nothing.
const ControlCase kControls[] = {
    {"GroupBox1", "TForm1", {8, 8, 689, 313}, "  Исходные изображения  "},
    {"Panel1", "GroupBox1", {16, 24, 322, 242}, ""},
    {"Image1", "Panel1", {1, 1, 320, 240}, ""},
    {"Panel2", "GroupBox1", {352, 24, 322, 242}, ""},
    {"Image2", "Panel2", {1, 1, 320, 240}, ""},
    {"Button1", "GroupBox1", {16, 272, 75, 25}, "Загрузить"},
    {"Button2", "GroupBox1", {352, 272, 75, 25}, "Загрузить"},
    {"Button3", "GroupBox1", {104, 272, 137, 25}, "Применить фильтр"},
    {"Button4", "GroupBox1", {440, 272, 137, 25}, "Применить фильтр"},
    {"Button5", "GroupBox1", {256, 272, 81, 25}, "Сбросить"},
    {"Button6", "GroupBox1", {592, 272, 81, 25}, "Сбросить"},
    {"GroupBox2", "TForm1", {368, 328, 329, 57}, "Фильтр"},
    {"Label5", "GroupBox2", {184, 8, 108, 13}, "Уровень фильтрации"},
    {"CheckBox1", "GroupBox2", {16, 16, 73, 17}, "Красный"},
    {"CheckBox2", "GroupBox2", {88, 16, 73, 17}, "Зеленый"},
    {"CheckBox3", "GroupBox2", {56, 32, 57, 17}, "Синий"},
    {"SpinEdit4", "GroupBox2", {208, 24, 65, 22}, ""},
    {"GroupBox3", "TForm1", {8, 328, 353, 313}, "Результат"},
    {"Panel3", "GroupBox3", {16, 24, 322, 242}, ""},
    {"Image3", "Panel3", {1, 1, 320, 240}, ""},
    {"Button8", "GroupBox3", {16, 272, 97, 25}, "Выбрать файл"},
    {"Button9", "GroupBox3", {120, 272, 73, 25}, "Сохранить"},
    {"Button11", "GroupBox3", {200, 272, 73, 25}, "Просмотр"},
    {"Button12", "GroupBox3", {280, 272, 57, 25}, "Авто"},
    {"GroupBox4", "TForm1", {368, 384, 329, 177}, "Наложение изображений"},
    {"Label1", "GroupBox4", {63, 20, 177, 13}, "Уровень разности доминирования"},
    {"TrackBar1", "GroupBox4", {16, 40, 289, 33}, ""},
    {"Label3", "GroupBox4", {24, 80, 128, 13}, "Вертикальное смещение"},
    {"SpinEdit2", "GroupBox4", {176, 77, 89, 22}, ""},
    {"Label4", "GroupBox4", {24, 112, 139, 13}, "Горизонтальное смещение"},
    {"SpinEdit3", "GroupBox4", {176, 107, 89, 22}, ""},
    {"Button7", "GroupBox4", {104, 144, 121, 25}, "Соединение"},
    {"GroupBox5", "TForm1", {368, 560, 329, 81}, "Уровни цветов"},
    {"Label2", "GroupBox5", {14, 20, 147, 13}, "Порог выравнивания (0..255)"},
    {"SpinEdit1", "GroupBox5", {176, 16, 65, 22}, ""},
    {"Button10", "GroupBox5", {104, 48, 121, 25}, "Выровнять"},
    {"ProgressBar1", "TForm1", {707, 13, 25, 548}, ""},
    {"BitBtn1", "TForm1", {704, 608, 35, 33}, "Помощь"},
    {"BitBtn2", "TForm1", {704, 568, 35, 33}, "Список"},
};

// The text editor inside a spin box; tests type into it or set its text to reach the box's own
// parsing and correction.
QLineEdit* EditorOf(QSpinBox* box) { return box->findChild<QLineEdit*>(); }

// Types text key by key, also characters that no key of QTest's table gives
// (native digits): each is a key press carrying its text.
void TypeText(QWidget* widget, const QString& text)
{
    // Both events go through sendEvent, so they are delivered at once and the editor holds the new
    // text on return, with no event loop turn needed.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Checkboxes are QAbstractButtons too, so their text is read. BitBtn buttons give their tooltip
// because their text is a single space. Panels, images and spin boxes fall through to an empty
// string.
QString CaptionOf(QWidget* w)
{
    if (auto* box = qobject_cast<QGroupBox*>(w)) return box->title();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->objectName().startsWith("BitBtn") ? button->toolTip() : button->text();
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    return {};
}

// ASSERT on a missing control ends the test before the null pointer is used; the other checks use
// EXPECT so every mismatched row is reported.
TEST_F(MainWindowTest, WindowAndEveryControlAsDesigned)
{
    EXPECT_EQ(form.windowTitle(), QString("Zorvel v1.2"));
    EXPECT_EQ(form.size(), QSize(740, 652));
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "the window is not resizable";
    for (const ControlCase& c : kControls) {
        auto* w = form.Control<QWidget>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->parentWidget()->objectName(), QString(c.parent)) << c.name;
        EXPECT_EQ(w->geometry(), c.geometry) << c.name;
        EXPECT_EQ(CaptionOf(w), QString::fromUtf8(c.caption)) << c.name;
    }
    // The single-space text explains why CaptionOf uses the tooltip and why
    // CaptionsFitTheirControls skips these buttons, whose trimmed text is empty.
    EXPECT_EQ(form.Control<QAbstractButton>("BitBtn1")->text(), QString(" "));
    EXPECT_EQ(form.Control<QAbstractButton>("BitBtn2")->text(), QString(" "));
}

TEST_F(MainWindowTest, InitialValuesAndRanges)
{
    // All three channel boxes start checked, so a fresh filter lowers red, green and blue alike.
    for (const char* name : {"CheckBox1", "CheckBox2", "CheckBox3"})
        EXPECT_TRUE(form.Control<QCheckBox>(name)->isChecked()) << name;
    struct Range {
        const char* name;
        int minimum, maximum, value;
    };
    // The two level boxes take 0..255 and start at their maximum; the two offset boxes span
    // -10000..10000 from 0.
    for (const Range r : {Range{"SpinEdit1", 0, 255, 255}, {"SpinEdit2", -10000, 10000, 0},
                          {"SpinEdit3", -10000, 10000, 0}, {"SpinEdit4", 0, 255, 255}}) {
        auto* box = form.Control<QSpinBox>(r.name);
        EXPECT_EQ(box->minimum(), r.minimum) << r.name;
        EXPECT_EQ(box->maximum(), r.maximum) << r.name;
        EXPECT_EQ(box->value(), r.value) << r.name;
    }
    auto* track = form.Control<QSlider>("TrackBar1");
    EXPECT_EQ(track->minimum(), 0);
    EXPECT_EQ(track->maximum(), 100);
    EXPECT_EQ(track->value(), 50);
    // Only the minimum is fixed here; each pass sets the maximum, as PassProgressOnThreeByTwo
    // shows.
    auto* bar = form.Control<QProgressBar>("ProgressBar1");
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    EXPECT_FALSE(bar->invertedAppearance()) << "fills from the bottom up";
    EXPECT_EQ(bar->minimum(), 0);
}

TEST_F(MainWindowTest, FocusOrder)
{
    const QStringList expected = {"Button1",  "Button2",   "Button3",   "Button4",   "Button5",  "Button6",
                                  "CheckBox1", "CheckBox2", "CheckBox3", "SpinEdit4", "Button8",  "Button9",
                                  "Button11", "Button12",  "TrackBar1", "Button7",   "SpinEdit2", "SpinEdit3",
                                  "Button10", "SpinEdit1", "BitBtn1",   "BitBtn2"};
    QStringList chain;
    QWidget* w = form.Control<QWidget>("Button1");
    // Walks the chain from Button1 and keeps each listed name once, in the order met. Unlisted
    // widgets, such as the editors inside spin boxes, are skipped. The 200-step cap ends a chain
    // that cycles without reaching every name, and the comparison then fails.
    for (int i = 0; i < 200 && chain.size() < expected.size(); ++i, w = w->nextInFocusChain())
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName())) chain << w->objectName();
    EXPECT_EQ(chain, expected);
}

// Every caption fits its control at the window's font: nothing is clipped.
TEST_F(MainWindowTest, CaptionsFitTheirControls)
{
    for (const ControlCase& c : kControls) {
        auto* w = form.Control<QWidget>(c.name);
        // Labels and checkboxes: the size hint must fit the width, and the font's line height may
        // exceed the control by at most 2 pixels; a 13-pixel label passes with a 15-pixel line but
        // not a 16-pixel one.
        if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w)) {
            EXPECT_LE(w->sizeHint().width(), w->width()) << c.name;
            EXPECT_LE(w->fontMetrics().height(), w->height() + 2) << c.name;
        } else if (auto* button = qobject_cast<QPushButton*>(w); button && !button->text().trimmed().isEmpty()) {
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width()) << c.name;
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            EXPECT_LE(box->fontMetrics().horizontalAdvance(box->title()) + 16, box->width()) << c.name;
        }
    }
}

TEST_F(MainWindowTest, EveryCommandButLoadLeftIsNotReadyAtStart)
{
    auto* bar = form.Control<QProgressBar>("ProgressBar1");
    const int barBefore = bar->value();
    // Buttons 2 to 11 are run with nothing loaded: Button1 opens a dialog and Button12 is left
    // out. The log is cleared each time, so each button must produce exactly one not-ready
    // message.
    for (int i = 2; i <= 11; ++i) {
        dialogs.log.clear();
        const QString name = "Button" + QString::number(i);
        UserClick(name);
        EXPECT_EQ(dialogs.log, (std::vector<std::string>{"message: Изображение не готово!"})) << name.toStdString();
    }
    // An unchanged bar shows that no pixel pass started.
    EXPECT_EQ(bar->value(), barBefore) << "no pass ran";
    EXPECT_FALSE(ws().LeftSlot.Ready || ws().RightSlot.Ready || ws().ResultSlot.Ready);
}

TEST_F(MainWindowTest, ResetBringsBackThePictureAsLoadedAfterSeveralFilters)
{
    const TBitmap original = FilledPicture(5, 4, Color{200, 150, 100});
    LoadSlots(original, original);
    // At level 30 each filter lowers every checked channel by 30, so two runs take 200,150,100 to
    // 140,90,40; Button5 then restores the loaded picture both in the slot and in Image1.
    form.Control<QSpinBox>("SpinEdit4")->setValue(30);
    UserClick("Button3");
    UserClick("Button3");
    EXPECT_EQ(ws().LeftSlot.Working.Pixel(0, 0), (Color{140, 90, 40}));
    UserClick("Button5");
    EXPECT_TRUE(PicturesEqual(original, ws().LeftSlot.Working));
    EXPECT_TRUE(PicturesEqual(original, form.Control<ImageView>("Image1")->Picture().pixels));
    // The right side has its own slot and reset.
    UserClick("Button4");
    UserClick("Button6");
    EXPECT_TRUE(PicturesEqual(original, ws().RightSlot.Working));
    // No dialog appeared for any of these steps.
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(MainWindowTest, FilterReadsTheBoxesAndTheLevel)
{
    struct Case {
        bool red, green, blue;
        int level;
        Color expected;
    };
    const Color pixel{150, 100, 40};
    // A checked channel drops by the level and stops at 0; unchecked channels keep their value.
    // Level 100 takes 150,100,40 to 50,0,0 because 40 less 100 stops at 0, and level 0 leaves the
    // pixel as it was.
    for (const Case c : {Case{true, true, true, 100, {50, 0, 0}}, {false, true, true, 255, {150, 0, 0}},
                         {true, false, false, 255, {0, 100, 40}}, {true, true, true, 0, {150, 100, 40}}}) {
        // Both slots are reloaded for each case, so filters do not pile up across cases.
        LoadSlots(FilledPicture(3, 2, pixel), FilledPicture(3, 2, pixel));
        form.Control<QCheckBox>("CheckBox1")->setChecked(c.red);
        form.Control<QCheckBox>("CheckBox2")->setChecked(c.green);
        form.Control<QCheckBox>("CheckBox3")->setChecked(c.blue);
        form.Control<QSpinBox>("SpinEdit4")->setValue(c.level);
        UserClick("Button4");
        EXPECT_TRUE(PicturesEqual(FilledPicture(3, 2, c.expected), ws().RightSlot.Working))
            << c.red << c.green << c.blue << " " << c.level;
    }
}

TEST_F(MainWindowTest, PassProgressOnThreeByTwo)
{
    LoadSlots(FilledPicture(3, 2, Color{}), FilledPicture(3, 2, Color{}));
    auto* bar = form.Control<QProgressBar>("ProgressBar1");
    // Starting the bar at 50 makes the pass's reset to 0 emit valueChanged, which is the first
    // recorded pair.
    bar->setValue(50);
    std::vector<std::pair<int, int>> seen;  // (value, maximum)
    // Each row adds the width 3, so two rows give 3 and then 6. Setting the maximum to 6 emits
    // nothing, because the value stays 0, so the maximum first appears alongside value 3.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { seen.emplace_back(v, bar->maximum()); });
    UserClick("Button3");
    // Position 0 first, then the maximum 6, then one step per row.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 100}, {3, 6}, {6, 6}}));
    EXPECT_EQ(bar->maximum(), 6);
}

TEST_F(MainWindowTest, ProgressBarKeepsItsRangeForHugePictures)
{
    auto* bar = form.Control<QProgressBar>("ProgressBar1");
    // A zero interval lets events be processed after every row; only the bar's scaling is under
    // test here.
    EventCadence cadence(std::chrono::milliseconds(0));
    ProgressBarObserver observer(bar, cadence);
    const std::int64_t maximum = std::int64_t{70000} * 70000;  // past 32 bits
    observer.PassStarted(maximum);
    observer.RowDone(maximum / 2);
    // 4.9e9 exceeds INT_MAX, so the observer has to scale into the bar's int range. The test asks
    // only for a positive maximum and a value within 1e-6 of half of it.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_NEAR(static_cast<double>(bar->value()) / bar->maximum(), 0.5, 1e-6);
    observer.RowDone(maximum);
    // The last row fills the bar exactly, with no rounding shortfall.
    EXPECT_EQ(bar->value(), bar->maximum());
}

// A clock the test moves by hand.
struct ManualClock {
    // Starts at the clock's epoch; tests move it by assigning or adding to now.
    std::chrono::steady_clock::time_point now{};
    EventCadence::Clock Reader()
    {
        // The lambda captures this, so the clock must outlive any cadence that reads it, as the
        // locals declared before the cadence do.
        return [this] { return now; };
    }
};

// With the window's own cadence, events wait until a hundredth of a second
// has passed; the bar is exact whenever they run and at the end.
TEST_F(MainWindowTest, PassProcessesEventsOnceItsIntervalHasPassed)
{
    auto* bar = form.Control<QProgressBar>("ProgressBar1");
    ManualClock clock;
    // The window's real interval is used, but time passes only when the row callback moves the
    // clock.
    EventCadence cadence(EventCadence::kInterval, clock.Reader());
    ProgressBarObserver observer(bar, cadence);
    TBitmap picture;
    picture.SetSize(4, 12);
    int firedAtRow = -1;
    int row = 0;
    int barWhenFired = -1;
    // A zero-delay timer runs only when the pass processes events, so it records the row then
    // being worked on and the bar's value at that moment.
    QTimer::singleShot(0, &form, [&] {
        firedAtRow = row;
        barWhenFired = bar->value();
    });
    // The callback runs per row with the row index. Row 5 adds 15 ms, more than the
    // hundredth-of-second interval, and every other row takes no time.
    RunPixelPassByRows(picture, observer, [&](int y, int) {
        row = y;
        clock.now += std::chrono::milliseconds(y == 5 ? 15 : 0);  // row 5 takes longer than the interval
    });
    EXPECT_EQ(firedAtRow, 5) << "events ran after the first row that ended past the interval";
    // When events run after row 5, six rows of width 4 are done, giving 24; all 12 rows give 48 at
    // the end.
    EXPECT_EQ(barWhenFired, 24);
    EXPECT_EQ(bar->value(), 48);
}

// Passes shorter than the interval, one after another as the commands of a
// batch run them, each with its own observer: the cadence runs on across
// them, so events are processed at least once every interval of work.
TEST_F(MainWindowTest, EventCadenceRunsOnAcrossShortPasses)
{
    auto* bar = form.Control<QProgressBar>("ProgressBar1");
    ManualClock clock;
    EventCadence cadence(EventCadence::kInterval, clock.Reader());
    std::vector<std::chrono::milliseconds> processedAt;
    QTimer ticker;
    // A zero-interval timer fires each time events are processed and stamps the manual clock's
    // reading.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        processedAt.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now.time_since_epoch()));
    });
    ticker.start();
    TBitmap picture;
    picture.SetSize(5, 3);
    for (int pass = 0; pass < 20; ++pass) {  // 3 ms of rows each, 60 ms in all
        // Each pass gets a new observer over the one shared cadence, so the time since the last
        // processing carries over between passes instead of restarting.
        ProgressBarObserver observer(bar, cadence);
        RunPixelPassByRows(picture, observer, [&](int, int) { clock.now += std::chrono::milliseconds(1); });
    }
    // 60 ms of work, with no single pass longer than the interval, must still yield several
    // processings; at least 5 are required.
    ASSERT_GE(processedAt.size(), 5u);
    std::chrono::milliseconds previous{0};
    for (const auto at : processedAt) {
        // Each gap, the first one measured from 0, is at most one interval.
        EXPECT_LE(at - previous, EventCadence::kInterval) << "at " << at.count() << " ms";
        previous = at;
    }
    // The last processing falls near the end of the 60 ms of work.
    EXPECT_GE(previous, std::chrono::milliseconds(50));
}

TEST_F(MainWindowTest, JoinAndLevelShiftReadTheirControls)
{
    // With TrackBar1 at 50, left 10,200,30 and right 250,0,30 join to 120,100,0 at every pixel,
    // and Image3 shows that result.
    LoadSlots(FilledPicture(4, 3, Color{10, 200, 30}), FilledPicture(4, 3, Color{250, 0, 30}));
    form.Control<QSlider>("TrackBar1")->setValue(50);
    UserClick("Button7");
    EXPECT_TRUE(ws().ResultSlot.Ready);
    EXPECT_TRUE(PicturesEqual(FilledPicture(4, 3, Color{120, 100, 0}), ws().ResultSlot.Working));
    EXPECT_TRUE(PicturesEqual(ws().ResultSlot.Working, form.Control<ImageView>("Image3")->Picture().pixels));

    // With SpinEdit1 at 140, Button10 turns the corner pixel 120,100,0 into 5,240,140.
    form.Control<QSpinBox>("SpinEdit1")->setValue(140);
    UserClick("Button10");
    EXPECT_EQ(ws().ResultSlot.Working.Pixel(3, 2), (Color{5, 240, 140}));

    // Horizontal offset is SpinEdit3, vertical SpinEdit2: dx = 2 leaves the
    // two rightmost columns without a right pixel.
    form.Control<QSlider>("TrackBar1")->setValue(100);
    form.Control<QSpinBox>("SpinEdit3")->setValue(2);
    UserClick("Button7");
    // With dx 2, x 1 pairs with right x 3 and joins to 240,200,0 at TrackBar1 100. x 2 would need
    // x 4, outside the 4-wide picture, so it keeps the left pixel.
    EXPECT_EQ(ws().ResultSlot.Working.Pixel(1, 0), (Color{240, 200, 0}));
    EXPECT_EQ(ws().ResultSlot.Working.Pixel(2, 0), (Color{10, 200, 30}));
    form.Control<QSpinBox>("SpinEdit3")->setValue(0);
    // A vertical offset of -1 leaves row 0 with no right pixel, while row 1 joins as before.
    form.Control<QSpinBox>("SpinEdit2")->setValue(-1);
    UserClick("Button7");
    EXPECT_EQ(ws().ResultSlot.Working.Pixel(0, 0), (Color{10, 200, 30}));
    EXPECT_EQ(ws().ResultSlot.Working.Pixel(0, 1), (Color{240, 200, 0}));
}

TEST_F(MainWindowTest, JoinResizesTheResultToALargerLeftPicture)
{
    LoadSlots(FilledPicture(2, 2, Color{}), FilledPicture(2, 2, Color{}));
    // The first join makes a 2 x 2 result, which the second join must grow to the 5 x 3 left
    // picture.
    UserClick("Button7");
    LoadSlots(FilledPicture(5, 3, Color{100, 100, 100}), FilledPicture(2, 2, Color{100, 100, 100}));
    form.Control<QSlider>("TrackBar1")->setValue(100);
    UserClick("Button7");
    EXPECT_EQ(ws().ResultSlot.Working.Width(), 5);
    // This corner lies outside the 2 x 2 right picture and still reads 155,155,155 at TrackBar1
    // 100.
    EXPECT_EQ(ws().ResultSlot.Working.Pixel(4, 2), (Color{155, 155, 155}));
}

TEST_F(MainWindowTest, SpinBoxesReadTheirTextAndClamp)
{
    LoadSlots(FilledPicture(2, 1, Color{50, 50, 50}), FilledPicture(2, 1, Color{}));
    auto* level = form.Control<QSpinBox>("SpinEdit4");
    // Values set from code are clamped to the range, so 300 becomes 255.
    level->setValue(300);
    EXPECT_EQ(level->value(), 255) << "set from code clamps";
    // Text that is not an integer reads as the minimum: the filter lowers by 0.
    EditorOf(level)->setText("");
    UserClick("Button3");
    EXPECT_EQ(ws().LeftSlot.Working.Pixel(0, 0), (Color{50, 50, 50}));
    // A level of 20 lowers 50 to 30 on every channel.
    EditorOf(level)->setText("20");
    UserClick("Button3");
    EXPECT_EQ(ws().LeftSlot.Working.Pixel(0, 0), (Color{30, 30, 30}));
}

// The box takes what is typed, also past its range, and puts it to the
// nearest bound when the focus moves on; text that is no integer becomes the
// minimum. The focus moves as a user's Tab or click moves it.
TEST_F(MainWindowTest, TypedValueIsCorrectedToTheNearestBoundWhenTheFocusLeaves)
{
    // The window is shown and made active so that setFocus takes effect and the box receives its
    // focus-out.
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form, 60000));  // returns once active; the limit only ends a stuck run
    struct Case {
        const char* box;
        const char* typed;  // empty: the text is deleted
        int value;          // after the focus has left
    };
    // Numbers past the range go to the nearest bound. An empty text or a lone minus becomes the
    // minimum: SpinEdit2 empty gives -10000, and SpinEdit4 empty gives 0.
    for (const Case c : {Case{"SpinEdit4", "300", 255}, {"SpinEdit2", "15000", 10000}, {"SpinEdit3", "-20000", -10000},
                         {"SpinEdit1", "0", 0}, {"SpinEdit2", "", -10000}, {"SpinEdit3", "-", -10000},
                         {"SpinEdit4", "", 0}}) {
        auto* box = form.Control<QSpinBox>(c.box);
        // Starting each case at 7 makes every correction visible as a change.
        box->setValue(7);
        box->setFocus();
        ASSERT_TRUE(box->hasFocus()) << c.box;
        // Selecting all and pressing Backspace clears the old text by key, as a user would, before
        // typing.
        EditorOf(box)->selectAll();
        QTest::keyClick(EditorOf(box), Qt::Key_Backspace);
        QTest::keyClicks(EditorOf(box), c.typed);
        // Until the focus leaves, the editor keeps exactly what was typed, even when it is out of
        // range or not a number.
        EXPECT_EQ(box->text().toStdString(), c.typed) << c.box << " takes every key";
        // Moving the focus to Button1 triggers the correction, after which both the value and the
        // text show the bound.
        form.Control<QWidget>("Button1")->setFocus();
        ASSERT_FALSE(box->hasFocus());
        EXPECT_EQ(box->value(), c.value) << c.box << " " << c.typed;
        EXPECT_EQ(box->text().toStdString(), std::to_string(c.value)) << c.box << " " << c.typed;
    }
}

// Typed past the range, a value reads as its nearest bound even before the
// focus has left: the filter lowers by 255, not by 300 cut to 30.
TEST_F(MainWindowTest, TypedValueReadsWithinTheRange)
{
    // Lowered by 255, 250,40,0 becomes 0,0,0; lowered by 30 it would read 220,10,0.
    LoadSlots(FilledPicture(2, 1, Color{250, 40, 0}), FilledPicture(2, 1, Color{}));
    auto* level = form.Control<QSpinBox>("SpinEdit4");
    EditorOf(level)->selectAll();
    // The focus never leaves the box; form.Click runs Button3 directly while the text still reads
    // 300.
    QTest::keyClicks(EditorOf(level), "300");
    form.Click("Button3");
    EXPECT_EQ(ws().LeftSlot.Working.Pixel(0, 0), (Color{0, 0, 0}));
}

// The boxes show numbers as the user's locale writes them (a minus sign
// U+2212, Eastern Arabic or Persian digits); the commands read the numbers.
class SpinBoxLocaleTest : public ::testing::TestWithParam<const char*> {
protected:
    // Sets the default locale before the test body builds its window, and the destructor puts back
    // the saved one so later tests see the old default.
    SpinBoxLocaleTest() : previous_(QLocale()) { QLocale::setDefault(QLocale(GetParam())); }
    ~SpinBoxLocaleTest() override { QLocale::setDefault(previous_); }

private:
    // The default locale in force before this test.
    QLocale previous_;
};

TEST_P(SpinBoxLocaleTest, CommandsReadTheNumberTheBoxShows)
{
    // The test builds its own dialogs, workspace and window, so the window is created under the
    // parameter's locale.
    testing::ScriptedDialogs dialogs;
    Workspace ws;
    TForm1 form(ws, dialogs);
    // A zero event interval lets events be processed after every row.
    form.SetEventInterval(std::chrono::milliseconds(0));
    const TBitmap left = FilledPicture(4, 3, Color{10, 200, 30});
    const TBitmap right = FilledPicture(4, 3, Color{250, 0, 30});
    // Both slots are filled directly and marked ready, with no files or dialogs involved.
    ws.LeftSlot = PictureSlot{left.Share(), left.Share(), true};
    ws.RightSlot = PictureSlot{right.Share(), right.Share(), true};

    // The join with a vertical offset of -1: the first row has no right pixel.
    form.Control<QSlider>("TrackBar1")->setValue(100);
    auto* vertical = form.Control<QSpinBox>("SpinEdit2");
    vertical->setValue(-1);
    // Each listed locale writes -1 differently from ASCII, through its own minus sign or digits,
    // so the case really tests reading the shown text.
    EXPECT_NE(vertical->text(), QString("-1")) << "the locale writes its own minus or digits";
    form.Click("Button7");
    // Row 0 has no right pixel and keeps the left colour; row 2 joins to 240,200,0.
    EXPECT_EQ(ws.ResultSlot.Working.Pixel(0, 0), (Color{10, 200, 30}));
    EXPECT_EQ(ws.ResultSlot.Working.Pixel(0, 2), (Color{240, 200, 0}));

    // A typed number in the locale's digits, and one in ASCII digits.
    auto* level = form.Control<QSpinBox>("SpinEdit4");
    EditorOf(level)->selectAll();
    // The locale's own digits are typed with TypeText, which QTest cannot do; the ASSERT confirms
    // the editor accepted them.
    TypeText(EditorOf(level), QLocale().toString(100));
    ASSERT_EQ(level->text(), QLocale().toString(100));
    form.Click("Button3");
    // 10,200,30 lowered by 100 gives 0,100,0.
    EXPECT_EQ(ws.LeftSlot.Working.Pixel(0, 0), (Color{0, 100, 0}));
    EditorOf(level)->selectAll();
    QTest::keyClicks(EditorOf(level), "50");
    form.Click("Button3");
    // The second filter works on that result, so 100 less 50 leaves 0,50,0.
    EXPECT_EQ(ws.LeftSlot.Working.Pixel(0, 0), (Color{0, 50, 0}));
}

// Each instance is named after its locale code.
INSTANTIATE_TEST_SUITE_P(Locales, SpinBoxLocaleTest, ::testing::Values("sv_SE", "fi_FI", "fa_IR", "ar_EG", "bn_BD"),
                         [](const auto& test) { return std::string(test.param); });

// Another command clicked while a pass processes events runs to its end
// inside the pass; the pass then finishes on its own grid.
TEST_F(MainWindowTest, JoinClickedDuringAFilterRunsInsideIt)
{
    const int w = 6, h = 5;
    LoadSlots(FilledPicture(w, h, Color{100, 100, 100}), FilledPicture(w, h, Color{0, 0, 0}));
    form.Control<QSlider>("TrackBar1")->setValue(100);
    form.Control<QSpinBox>("SpinEdit4")->setValue(40);
    // The queued click runs when the filter first processes events, after its first row, so the
    // join reads the left picture half done.
    QTimer::singleShot(0, &form, [&] { UserClick("Button7"); });  // fires after the first row
    UserClick("Button3");
    // The join saw the left picture with only its first row filtered.
    for (int x = 0; x < w; ++x) {
        // At level 40, row 0 is already filtered from 100 to 60 and row 1 is not; at TrackBar1 100
        // with a black right picture, the join keeps the left values.
        EXPECT_EQ(ws().ResultSlot.Working.Pixel(x, 0), (Color{60, 60, 60}));
        EXPECT_EQ(ws().ResultSlot.Working.Pixel(x, 1), (Color{100, 100, 100}));
    }
    // Once the join returns, the filter carries on over all five rows.
    EXPECT_TRUE(PicturesEqual(FilledPicture(w, h, Color{60, 60, 60}), ws().LeftSlot.Working));
}

TEST_F(MainWindowTest, ResetClickedDuringAFilterLeavesTheLoadedPictureIntact)
{
    const int w = 6, h = 5;
    const TBitmap original = FilledPicture(w, h, Color{100, 100, 100});
    LoadSlots(original, original);
    form.Control<QSpinBox>("SpinEdit4")->setValue(40);
    // Filter twice; reset after the first row of the second pass.
    UserClick("Button3");
    // This reset is queued to run at the second pass's first event processing, after that pass's
    // row 0 has gone from 60 to 20.
    QTimer::singleShot(0, &form, [&] { UserClick("Button5"); });
    UserClick("Button3");
    // The loaded picture stays at 100 throughout, because the passes change only the working
    // picture.
    EXPECT_TRUE(PicturesEqual(original, ws().LeftSlot.Loaded));
    EXPECT_EQ(ws().LeftSlot.Working.Pixel(0, 0), (Color{100, 100, 100})) << "row 0 as reset";
    // The reset puts row 0 back to 100, and the pass then lowers the restored rows 1 to 4 from 100
    // to 60.
    EXPECT_EQ(ws().LeftSlot.Working.Pixel(0, 1), (Color{60, 60, 60})) << "later rows filtered once after the reset";
}

TEST_F(MainWindowTest, LockingLeavesTheBitmapButtonsUsable)
{
    // Passing false disables every control named Button, CheckBox or SpinEdit and TrackBar1. Group
    // boxes, panels, images, labels, the bar and the BitBtns stay enabled.
    form.LockMainControls(false);
    for (const ControlCase& c : kControls) {
        const QString name = c.name;
        const bool numbered = name.startsWith("Button") || name.startsWith("CheckBox") ||
                              name.startsWith("SpinEdit") || name == "TrackBar1";
        EXPECT_EQ(form.Control<QWidget>(name)->isEnabled(), !numbered) << c.name;
    }
    // Passing true enables them again; Button12 is checked as one sample.
    form.LockMainControls(true);
    EXPECT_TRUE(form.Control<QWidget>("Button12")->isEnabled());
}

TEST_F(MainWindowTest, ProgrammaticClickRunsADisabledButtonAndPassesErrorsOn)
{
    form.LockMainControls(false);
    UserClick("Button5");
    EXPECT_TRUE(dialogs.log.empty()) << "a user cannot click a disabled button";
    // Click runs the command even on a disabled button, so the not-ready message appears.
    form.Click("Button5");
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{"message: Изображение не готово!"}));

    dialogs.openPictureAnswers.push_back(OpenPictureChoice{"/nonexistent/left.bmp", 1});
    // The queued answer names a missing file; Click lets the load's exception out instead of
    // showing it.
    EXPECT_THROW(form.Click("Button1"), std::exception);
}

TEST_F(MainWindowTest, ErrorOfAUserCommandIsShownAndEndsOnlyThatCommand)
{
    dialogs.openPictureAnswers.push_back(OpenPictureChoice{"/nonexistent/left.bmp", 1});
    // The same failing load through UserClick is shown as an error line, and the command ends
    // there.
    UserClick("Button1");
    EXPECT_EQ(dialogs.log.back(), "error: Cannot open file \"/nonexistent/left.bmp\". No such file or directory");
    EXPECT_FALSE(ws().LeftSlot.Ready);
    // The remembered kind reads 1 after the failed load.
    EXPECT_EQ(ws().LastPictureKind, 1);
    // A later command still runs normally after the error.
    UserClick("Button5");
    EXPECT_EQ(dialogs.log.back(), "message: Изображение не готово!");
}

TEST_F(MainWindowTest, HelpOpensThePageBesideTheProgramOrSaysWhereToLook)
{
    // A launcher is present by default, so the help page path is recorded as opened and nothing is
    // logged.
    UserClick("BitBtn1");
    ASSERT_EQ(dialogs.opened.size(), 1u);
    EXPECT_EQ(dialogs.opened[0], QCoreApplication::applicationDirPath().toStdString() + "/help/help.htm");

    // When the help page is absent beside the program, a message replaces the open.
    form.SetProgramFolder("/nonexistent-folder");
    dialogs.log.clear();
    UserClick("BitBtn1");
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{
                               "message: Файл справки не найден. Информация о программе на сайте "
                               "https://zorvel.example.org\n\rАвтор Команда Zorvel (team@zorvel.example.org)"}));
}

TEST_F(MainWindowTest, HelpWithNothingToOpenItShowsThePageInAWindowOfItsOwn)
{
    // With no launcher, the attempt is logged and the page is shown in the window's own
    // HelpWindow.
    dialogs.launcherPresent = false;
    const QString page = QCoreApplication::applicationDirPath() + "/help/help.htm";
    UserClick("BitBtn1");
    EXPECT_EQ(dialogs.log, (std::vector<std::string>{"open (no launcher): " + page.toStdString()}));
    HelpWindow* help = form.HelpPageWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->source(), QUrl::fromLocalFile(page));
    EXPECT_EQ(help->windowTitle(), QString("Zorvel v1.2 — справка"));
    // The page text includes the caption of Button12, showing the real help page was read.
    EXPECT_TRUE(help->toPlainText().contains(QString("Авто")));
    // Web and mail links go to the desktop; links within the page move within it.
    EXPECT_TRUE(help->openExternalLinks());
    // Closing only hides the window: the next click shows the same one again, and just one
    // HelpWindow child exists.
    help->close();
    UserClick("BitBtn1");
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(form.findChildren<HelpWindow*>().size(), 1);
}

// The page's pictures are found beside it, as a browser finds them.
TEST(HelpWindowTest, PicturesOfThePageAreFoundBesideIt)
{
    // A temporary folder holds a 4 x 3 PNG and a page that refers to it by a relative name.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 200));
    ASSERT_TRUE(picture.save(folder.filePath("shot.png")));
    QFile page(folder.filePath("page.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><head><title>T</title></head><body><img src=\"shot.png\"></body></html>");
    page.close();
    HelpWindow help;
    help.ShowPage(folder.filePath("page.htm"));
    // The relative name resolves against the page's folder and comes back as the PNG's bytes,
    // which decode to 4 x 3.
    const QVariant loaded = help.loadResource(QTextDocument::ImageResource, QUrl("shot.png"));
    ASSERT_FALSE(loaded.isNull());
    EXPECT_EQ(QImage::fromData(loaded.toByteArray()).size(), QSize(4, 3));
}

TEST(ImageViewTest, ScalesToFitWithTheAspectKeptFromTheTopLeft)
{
    struct Case {
        int w, h;
        QSize shown;
    };
    // 640 x 480 halves to 320 x 240. 6000 x 4000 is width-limited, so its height becomes 4000 x
    // 320 / 6000 = 213.3, shown as 213. 100 x 400 is height-limited by 0.6 to 60 x 240, 32 x 24
    // grows tenfold, and 1 x 1 is height-limited to 240 x 240.
    for (const Case c : {Case{640, 480, {320, 240}}, {6000, 4000, {320, 213}}, {100, 400, {60, 240}},
                         {32, 24, {320, 240}}, {1, 1, {240, 240}}}) {
        const QImage image = ScaleToFit(FilledPicture(c.w, c.h, Color{10, 20, 30}), 320, 240);
        EXPECT_EQ(image.size(), c.shown) << c.w << " x " << c.h;
        // The bottom-right pixel keeps the fill colour, so the image carries no padding beyond the
        // scaled picture.
        EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), qRgb(10, 20, 30));
    }
    // An empty bitmap gives a null image.
    EXPECT_TRUE(ScaleToFit(TBitmap(), 320, 240).isNull());
}

}  // namespace
}  // namespace zorvel
