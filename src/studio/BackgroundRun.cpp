#include "studio/BackgroundRun.h"

#include <utility>

namespace zorvel::studio {

BackgroundRun::~BackgroundRun()
{
    cancel_ = true;
    if (thread_.joinable()) thread_.join();
}

bool BackgroundRun::Start(Work work, std::function<void()> done)
{
    if (running_) return false;
    if (thread_.joinable()) thread_.join();
    running_ = true;
    cancel_ = false;
    done_ = 0;
    total_ = 0;
    thread_ = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
        work(
            [this](int rows, int total) {
                done_ = rows;
                total_ = total;
            },
            cancel_);
        // Back on the window's thread; dropped when this object is gone.
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done)] {
                if (thread_.joinable()) thread_.join();
                running_ = false;
                done();
                emit Finished();
            },
            Qt::QueuedConnection);
    });
    return true;
}

}  // namespace zorvel::studio
