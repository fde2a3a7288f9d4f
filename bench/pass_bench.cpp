// The three picture operations on a 24-megapixel picture, through the real
// pass: bare, and with the window's progress bar and event processing.
// Compared with one memcpy of the same picture in the same run.

#include <cstring>

#include <QApplication>
#include <QProgressBar>

#include "BenchSupport.h"
#include "platform/QtDialogs.h"
#include "windows/ImageView.h"
#include "windows/Unit1.h"
#include "workspace/Operations.h"

using namespace zorvel;
using zorvel::bench::Measure;
using zorvel::bench::Print;

namespace {

TBitmap PhotoLike(int w, int h, unsigned seed)
{
    TBitmap picture;
    picture.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = picture.MutableRow(y);
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const auto noise = static_cast<int>(seed >> 28);
            row[x] = PackColor(Color{static_cast<std::uint8_t>((x / 24 + noise) & 0xff),
                                     static_cast<std::uint8_t>((y / 16 + noise) & 0xff),
                                     static_cast<std::uint8_t>(((x + y) / 40) & 0xff)});
        }
    }
    return picture;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int w = 6000, h = 4000, reps = 7;
    const double pixels = double(w) * h;

    TBitmap left = PhotoLike(w, h, 1);
    TBitmap right = PhotoLike(w, h, 2);
    TBitmap scratch = PhotoLike(w, h, 3);
    TBitmap result;
    result.SetSize(w, h);

    const auto copy = Measure(reps, [&] {
        std::memcpy(scratch.MutableRow(0), left.Row(0), std::size_t(w) * h * 4);
    });
    std::printf("24-megapixel picture (%d x %d), medians of %d runs\n", w, h, reps);
    Print("memcpy of the picture", copy, pixels, copy.median);

    SilentPassObserver silent;
    QWidget window;
    window.resize(100, 600);
    auto* bar = new QProgressBar(&window);
    bar->setOrientation(Qt::Vertical);
    bar->setGeometry(10, 10, 25, 548);
    window.show();
    EventCadence cadence;
    ProgressBarObserver progress(bar, cadence);

    struct Variant {
        const char* suffix;
        PassObserver* observer;
    };
    double bare[3] = {0, 0, 0};
    int index = 0;
    for (const Variant v : {Variant{"", &silent}, Variant{" + progress and events", &progress}}) {
        const auto filter = Measure(reps, [&] { FilterChannels(scratch, 0, 255, 255, *v.observer); });
        const auto join = Measure(reps, [&] { CombinePair(left, right, result, 100, 0, 0, *v.observer); });
        const auto joinHalf = Measure(reps, [&] { CombinePair(left, right, result, 50, 7, -3, *v.observer); });
        const auto wrap = Measure(reps, [&] { WrapLevels(scratch, 10, *v.observer); });
        const std::string s = v.suffix;
        Print(("FilterChannels" + s).c_str(), filter, pixels, copy.median);
        Print(("CombinePair level 100" + s).c_str(), join, pixels, copy.median);
        Print(("CombinePair level 50, dx 7, dy -3" + s).c_str(), joinHalf, pixels, copy.median);
        Print(("WrapLevels" + s).c_str(), wrap, pixels, copy.median);
        if (index == 0) {
            bare[0] = filter.median;
            bare[1] = join.median;
            bare[2] = wrap.median;
        } else {
            std::printf("progress and events add: filter %+.1f %%, join %+.1f %%, level shift %+.1f %%\n",
                        (filter.median / bare[0] - 1) * 100, (join.median / bare[1] - 1) * 100,
                        (wrap.median / bare[2] - 1) * 100);
        }
        ++index;
    }

    // The window recipe on a pair already in the slots: filter left, filter
    // right, join, show. Filtering a slot first copies its pixels away from
    // the picture as loaded (copy on write), and the join writes the result.
    // Clicked by a user, each command ends by giving idle buffers back, so
    // those copies and the result take fresh memory; inside a batch run the
    // buffers of the previous pair are reused.
    QtDialogs dialogs;
    Workspace workspace;
    TForm1 form(workspace, dialogs);
    const auto recipe = [&](bool freshMemory) {
        return Measure(
            5,
            [&] {
                form.Click("Button3");
                form.Click("Button4");
                form.Click("Button7");
            },
            [&] {
                Workspace& ws = workspace;
                ws.LeftSlot = PictureSlot{left.Share(), left.Share(), true};
                ws.RightSlot = PictureSlot{right.Share(), right.Share(), true};
                if (freshMemory) {
                    ws.ResultSlot.Working = TBitmap();
                    ReleaseIdlePictureMemory();
                }
            });
    };
    const auto fresh = recipe(true);
    const auto reused = recipe(false);
    Print("window recipe, fresh memory (user's clicks)", fresh, pixels, copy.median);
    Print("window recipe, buffers reused (batch run)", reused, pixels, copy.median);
    std::printf("first touch of fresh memory: %.1f ms of %.1f ms\n", (fresh.median - reused.median) * 1e3,
                fresh.median * 1e3);
    return 0;
}
