#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <QObject>

#include "pipeline/PairSettings.h"

namespace zorvel::studio {

// Long work (reading a pair, saving a result) on a thread of its own, so that
// the window keeps answering: its rows done are read by the window's progress
// bar, and Cancel sets the flag the pipeline looks at between bands.
class BackgroundRun : public QObject {
    Q_OBJECT
public:
    using Work = std::function<void(const pipeline::RowProgress& progress, const std::atomic<bool>& cancel)>;

    explicit BackgroundRun(QObject* parent = nullptr) : QObject(parent) {}
    // Cancels the work still running and waits for it.
    ~BackgroundRun() override;

    // Starts work unless some is running (false then); done runs on this
    // object's thread once the work has returned.
    bool Start(Work work, std::function<void()> done);
    void Cancel() { cancel_ = true; }
    bool Running() const { return running_; }
    // The rows done of the rows to do, as the work last told them.
    int RowsDone() const { return done_; }
    int RowsTotal() const { return total_; }

signals:
    void Finished();

private:
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<int> done_{0};
    std::atomic<int> total_{0};
    bool running_ = false;
};

}  // namespace zorvel::studio
