#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/Bitmap.h"

namespace zorvel {

// What a pixel pass reports as it goes: the window moves its progress bar and
// processes pending events, the command-line tool draws its own bar.
class PassObserver {
public:
    virtual ~PassObserver() = default;
    // The position is set to 0, then the maximum to H x W.
    virtual void PassStarted(std::int64_t maximum) = 0;
    // Called after every row with the new position (the old one plus W).
    virtual void RowDone(std::int64_t position) = 0;
};

class SilentPassObserver : public PassObserver {
public:
    void PassStarted(std::int64_t) override {}
    void RowDone(std::int64_t) override {}
};

// The scanning frame of the three picture operations. W and H are read from
// the subject once; rowStep(y, W) must do exactly what the per-pixel step
// would do for (0, y) ... (W - 1, y), left to right. The observer runs after
// every row, and may run other commands that resize or replace the pictures:
// row steps therefore look at the pictures' current sizes on every row and
// never keep a pixel pointer from one row to the next.
template <class RowStep>
void RunPixelPassByRows(const TBitmap& subject, PassObserver& observer, RowStep&& rowStep)
{
    const int width = subject.Width();
    const int height = subject.Height();
    observer.PassStarted(std::int64_t{width} * height);
    std::int64_t position = 0;
    for (int y = 0; y < height; ++y) {
        rowStep(y, width);
        position += width;
        observer.RowDone(position);
    }
}

// The same frame with a per-pixel step(x, y), in the order the pass visits pixels.
template <class PixelStep>
void RunPixelPass(const TBitmap& subject, PassObserver& observer, PixelStep&& step)
{
    RunPixelPassByRows(subject, observer, [&step](int y, int width) {
        for (int x = 0; x < width; ++x) step(x, y);
    });
}

}  // namespace zorvel
