#include "pipeline/PairRun.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "formats/PairLayouts.h"
#include "formats/PictureFormats.h"
#include "formats/StereoWriters.h"
#include "methods/Methods.h"
#include "pipeline/Bands.h"
#include "pipeline/PairJob.h"
#include "pipeline/PictureInput.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "workspace/Operations.h"

namespace zorvel::pipeline {

namespace {

// Rows are handed to the readers this many at a time (the JPEG decoder's
// row groups).
constexpr int kRowGroup = kBandRowGroup;

// The rows of the result made so far, told to the run's progress one call
// at a time, whichever thread made them.
class RowCounter {
public:
    RowCounter(const RowProgress& progress, int total) : progress_(progress), total_(total)
    {
        if (progress_) progress_(0, total_);
    }
    void Add(int rows)
    {
        if (!progress_) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        done_ += rows;
        progress_(done_, total_);
    }

private:
    const RowProgress& progress_;
    const int total_;
    std::mutex mutex_;
    int done_ = 0;
};

// One source picture, read top row first, a band at a time. The reader is
// chosen by the content, whatever the name.
class SourceRows {
public:
    explicit SourceRows(std::unique_ptr<formats::RowSource> source) : source_(std::move(source))
    {
        width_ = source_->Width();
        height_ = source_->Height();
    }
    explicit SourceRows(const std::string& path) : SourceRows(OpenPicture(path)) {}

    // Rows made in memory (the aligned views), one call a row.
    SourceRows(const RowMaker& maker, int width, int height) : maker_(maker), width_(width), height_(height) {}

    int Width() const { return width_; }
    int Height() const { return height_; }
    int NextRow() const { return next_; }

    // Reads pixels x ... x + columns - 1 of row y into the band's row at;
    // pixels outside the picture are black. A bitmap's pieces are read in any
    // order; other pictures are read a row at a time into a row kept for the
    // next pieces, so y may only grow.
    void ReadPiece(TBitmap& band, int at, int y, int x, int columns)
    {
        std::uint32_t* out = band.MutableRow(at);
        const int low = std::clamp(x, 0, width_);
        const int high = static_cast<int>(std::clamp<long long>(static_cast<long long>(x) + columns, 0, width_));
        if (high <= low) {
            std::fill_n(out, columns, 0u);
            return;
        }
        std::fill_n(out, low - x, 0u);
        std::fill_n(out + (high - x), static_cast<long long>(x) + columns - high, 0u);
        if (source_ && source_->ReadsPieces()) {
            // The reader starts at a multiple of 8 pixels.
            const int aligned = low / 8 * 8;
            if (aligned == low) {
                source_->ReadPiece(y, low, high - low, out + (low - x));
                return;
            }
            scratch_.resize(static_cast<std::size_t>(high - aligned));
            source_->ReadPiece(y, aligned, high - aligned, scratch_.data());
            std::copy(scratch_.data() + (low - aligned), scratch_.data() + (high - aligned), out + (low - x));
            return;
        }
        if (y != keptRow_) {
            scratch_.resize(static_cast<std::size_t>(width_));
            if (maker_) {
                maker_(y, scratch_.data());
            } else {
                if (y < next_) throw PlatformError("rows read out of order");
                Skip(y - next_);
                std::uint32_t* row = scratch_.data();
                source_->ReadRows(&row, 1);
                ++next_;
            }
            keptRow_ = y;
        }
        std::copy(scratch_.data() + low, scratch_.data() + high, out + (low - x));
    }

    // Reads the next count rows into rows at, at + 1, ... of the band.
    void Read(TBitmap& band, int at, int count)
    {
        if (maker_) {
            for (int i = 0; i < count; ++i) maker_(next_++, band.MutableRow(at + i));
            return;
        }
        std::uint32_t* rows[kRowGroup];
        for (int done = 0; done < count;) {
            const int n = std::min(kRowGroup, count - done);
            for (int i = 0; i < n; ++i) rows[i] = band.MutableRow(at + done + i);
            source_->ReadRows(rows, n);
            done += n;
            next_ += n;
        }
    }

    // Reads and drops rows: the window decodes every row of a JPEG, so a row
    // that is never joined still counts when it holds an error. (A bitmap's
    // rows hold none: the reader has checked the file and skips them.)
    void Skip(int count)
    {
        if (source_) source_->SkipRows(count);
        next_ += count;
    }

    void Drain() { Skip(height_ - next_); }

private:
    std::unique_ptr<formats::RowSource> source_;  // none for rows made in memory
    RowMaker maker_;
    std::vector<std::uint32_t> scratch_;
    int keptRow_ = -1;  // the row scratch_ holds whole
    int width_ = 0;
    int height_ = 0;
    int next_ = 0;
};

// One side of the pair and the first error met on it.
struct Side {
    std::string path;
    std::unique_ptr<SourceRows> rows;
    std::exception_ptr error;

    void Open()
    {
        try {
            rows = std::make_unique<SourceRows>(path);
        } catch (...) {
            error = std::current_exception();
        }
    }
    void Drain()
    {
        if (error || !rows) return;
        try {
            rows->Drain();
        } catch (...) {
            error = std::current_exception();
        }
    }
};

// The window loads the left picture before the right one: an error in the
// left picture is the one it reports, wherever the right one failed.
void ThrowFirstError(Side& left, Side& right)
{
    if (left.error) std::rethrow_exception(left.error);
    if (!right.error) return;
    left.Drain();
    if (left.error) std::rethrow_exception(left.error);
    std::rethrow_exception(right.error);
}

// Fills the band with the right rows that the join puts beside left rows
// top ... top + count - 1 (RightRowOf: black outside the picture). Those rows
// only grow from one band to the next, so the source is read in order.
void ReadRightRows(SourceRows& source, TBitmap& band, int top, int count, int dy)
{
    const std::size_t rowBytes = static_cast<std::size_t>(band.Width()) * 4;
    for (int i = 0; i < count;) {
        const int row = RightRowOf(top + i, dy, source.Height());
        if (row < 0) {
            std::memset(band.MutableRow(i), 0, rowBytes);
            ++i;
            continue;
        }
        int run = 1;
        while (i + run < count && RightRowOf(top + i + run, dy, source.Height()) == row + run) ++run;
        if (row > source.NextRow()) source.Skip(row - source.NextRow());
        source.Read(band, i, run);
        i += run;
    }
}

// Two threads meet after every step of the run; either may call it off.
class BandBarrier {
public:
    // False once the run is called off.
    bool ArriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (off_) return false;
        const unsigned generation = generation_;
        if (++waiting_ == 2) {
            waiting_ = 0;
            ++generation_;
            lock.unlock();
            changed_.notify_all();
            return true;
        }
        changed_.wait(lock, [&] { return generation_ != generation || off_; });
        return !off_;
    }
    void CallOff()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            off_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    unsigned generation_ = 0;
    bool off_ = false;
};

// Writes pieces of rows, from either thread: straight to a sink that takes
// them (a bitmap), else gathered into whole rows, a row of the picture for
// each row in progress.
class PieceWriter {
public:
    PieceWriter(formats::RowSink& sink, int width) : sink_(sink), width_(width) {}

    bool Put(int y, int x, const std::uint32_t* pixels, int count)
    {
        if (sink_.TakesPieces()) return sink_.PutPiece(y, x, pixels, count);
        Gathered* row = nullptr;
        std::uint32_t* data = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            row = &rows_[y];  // a map's entries stay where they are
            if (row->pixels.Empty()) row->pixels.SetSizeForOverwrite(width_, 1);
            data = row->pixels.MutableRow(0);
        }
        std::copy(pixels, pixels + count, data + x);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            row->filled += count;
            if (row->filled < width_) return true;
        }
        // The row's last piece: no other thread touches the row any more.
        const bool written = sink_.PutRows(y, row->pixels);
        const std::lock_guard<std::mutex> lock(mutex_);
        rows_.erase(y);
        return written;
    }

private:
    struct Gathered {
        TBitmap pixels;
        std::int64_t filled = 0;
    };
    formats::RowSink& sink_;
    const int width_;
    std::mutex mutex_;
    std::map<int, Gathered> rows_;
};

// The bands of one pair, taken two at a time. With two threads, thread 0
// reads and filters the left picture's two bands and thread 1 the right
// one's; they meet, then each joins and writes one of the two bands, so both
// have the same work between two meetings. Two sets of band buffers are used
// in turn: a set is only refilled after the next meeting, by which time both
// its joins are done.
class BandRun {
public:
    // A layout other than the anaglyph must be one made row by row (side
    // by side, interlaced) or one view over the other, of a picture of
    // whole-row bands.
    BandRun(Side& left, Side& right, const RecipeSettings& recipe, int threads, RowCounter& progress,
            const std::atomic<bool>* cancel, formats::RowSink& sink,
            formats::OutputLayout layout = formats::OutputLayout::Anaglyph, bool half = false)
        : left_(left), right_(right), recipe_(recipe), threads_(threads), progress_(progress), cancel_(cancel),
          sink_(sink), width_(left.rows->Width()), height_(left.rows->Height()), shape_(BandShapeOf(width_)),
          blocks_((width_ + shape_.columns - 1) / shape_.columns), kernel_(recipe.method), pieces_(sink, width_),
          layout_(layout), half_(half)
    {
    }

    // Returns false when writing failed (the writer then reports why) or
    // the run was cancelled (Cancelled()).
    bool Run()
    {
        if (threads_ == 1) {
            Work(0);
        } else {
            std::thread helper([this] { Work(1); });
            Work(0);
            helper.join();
        }
        for (const std::exception_ptr& error : otherErrors_)
            if (error) std::rethrow_exception(error);
        return !writeFailed_ && !cancelled_;
    }

    bool Cancelled() const { return cancelled_; }

private:
    // Where band number `band` lies: bands go along a row of bands first,
    // which has more than one only for a picture wider than one band.
    struct Place {
        int top;
        int rows;
        int x;
        int columns;
    };
    Place PlaceOf(int band) const
    {
        const int top = band / blocks_ * shape_.rows;
        const int x = band % blocks_ * shape_.columns;
        return {top, std::min(shape_.rows, height_ - top), x, std::min(shape_.columns, width_ - x)};
    }

    void ReadLeft(TBitmap& band, const Place& place)
    {
        band.SetSize(place.columns, place.rows);
        if (blocks_ == 1)
            left_.rows->Read(band, 0, place.rows);
        else  // a band of one row
            left_.rows->ReadPiece(band, 0, place.top, place.x, place.columns);
    }

    void ReadRight(TBitmap& band, const Place& place)
    {
        band.SetSize(place.columns, place.rows);
        if (blocks_ == 1) {
            ReadRightRows(*right_.rows, band, place.top, place.rows, recipe_.dy);
            return;
        }
        // The piece holds the right pixels the join puts beside the left ones.
        const int row = RightRowOf(place.top, recipe_.dy, height_);
        if (row < 0)
            std::fill_n(band.MutableRow(0), place.columns, 0u);
        else
            right_.rows->ReadPiece(band, 0, row, place.x + recipe_.dx, place.columns);
    }

    void Work(int thread)
    {
        SilentPassObserver silent;
        TBitmap result;
        TBitmap shifted;
        const bool readsLeft = threads_ == 1 || thread == 0;
        const bool readsRight = threads_ == 1 || thread == 1;
        const int bands = (height_ + shape_.rows - 1) / shape_.rows * blocks_;
        for (int first = 0, step = 0; first < bands; first += 2, ++step) {
            const int last = std::min(first + 2, bands);
            const int set = threads_ == 1 ? 0 : step % 2;
            if (cancel_ && cancel_->load()) {
                cancelled_ = true;
                return CallOff();
            }
            for (int band = first; band < last; ++band) {
                const Place place = PlaceOf(band);
                try {
                    if (readsLeft) ReadLeft(leftBands_[set][band - first], place);
                } catch (...) {
                    left_.error = std::current_exception();
                    return CallOff();
                }
                try {
                    if (readsRight) ReadRight(rightBands_[set][band - first], place);
                } catch (...) {
                    right_.error = std::current_exception();
                    return CallOff();
                }
            }
            if (threads_ > 1 && !barrier_.ArriveAndWait()) return;
            for (int band = first; band < last; ++band) {
                if (threads_ > 1 && band % 2 != thread) continue;
                const Place place = PlaceOf(band);
                try {
                    // The band holds the right rows of the vertical offset
                    // already, and a piece of a row the right pixels of the
                    // horizontal one too.
                    const TBitmap& leftBand = leftBands_[set][band - first];
                    const TBitmap& rightBand = rightBands_[set][band - first];
                    const int dx = blocks_ == 1 ? recipe_.dx : 0;
                    // A row counts as done with its last piece.
                    const bool rowsEnd = place.x + place.columns == width_;
                    if (layout_ != formats::OutputLayout::Anaglyph) {
                        // The views themselves: the right one as the join takes it.
                        shifted.SetSizeForOverwrite(place.columns, place.rows);
                        for (int y = 0; y < place.rows; ++y)
                            formats::ShiftRow(rightBand.Row(y), place.columns, dx, shifted.MutableRow(y));
                        if (formats::KindOf(layout_) == formats::LayoutKind::Stacked) {
                            if (!PutStacked(place, leftBand, shifted, result)) {
                                writeFailed_ = true;
                                return CallOff();
                            }
                            progress_.Add(2 * place.rows);
                            continue;
                        }
                        formats::ComposeBand(layout_, half_, place.top, leftBand, shifted, result);
                        if (!sink_.PutRows(place.top, result)) {
                            writeFailed_ = true;
                            return CallOff();
                        }
                        progress_.Add(place.rows);
                        continue;
                    }
                    result.SetSize(place.columns, place.rows);
                    for (int y = 0; y < place.rows; ++y) {
                        std::uint32_t* out = result.MutableRow(y);
                        methods::MakeAnaglyphRow(kernel_, leftBand.Row(y), rightBand.Row(y), out, place.columns, dx);
                        methods::ScaleLevels(out, place.columns, recipe_.level);
                    }
                    if (recipe_.shift) WrapLevels(result, *recipe_.shift, silent);
                    const bool written = blocks_ == 1 ? sink_.PutRows(place.top, result)
                                                      : pieces_.Put(place.top, place.x, result.Row(0), place.columns);
                    if (!written) {
                        writeFailed_ = true;
                        return CallOff();
                    }
                    if (rowsEnd) progress_.Add(place.rows);
                } catch (...) {
                    otherErrors_[thread] = std::current_exception();
                    return CallOff();
                }
            }
        }
    }

    void CallOff()
    {
        if (threads_ > 1) barrier_.CallOff();
    }

    // One view over the other: the band's rows of each view go to that
    // view's part of the result, halved in height when asked (bands start on
    // even rows, so the rows averaged lie in one band).
    bool PutStacked(const Place& place, const TBitmap& leftBand, const TBitmap& rightBand, TBitmap& halved)
    {
        const formats::StackedParts parts = formats::StackedPartsOf(layout_, half_, height_);
        for (int p = 0; p < parts.count; ++p) {
            const formats::StackedPart& part = parts.parts[p];
            const TBitmap& view = part.view == 0 ? leftBand : rightBand;
            if (!half_) {
                if (!sink_.PutRows(part.firstRow + place.top, view)) return false;
                continue;
            }
            const int rows = (place.rows + 1) / 2;
            halved.SetSizeForOverwrite(width_, rows);
            for (int i = 0; i < rows; ++i) {
                if (2 * i + 1 < place.rows)
                    formats::AverageRows(view.Row(2 * i), view.Row(2 * i + 1), width_, halved.MutableRow(i));
                else
                    std::copy_n(view.Row(2 * i), width_, halved.MutableRow(i));
            }
            if (!sink_.PutRows(part.firstRow + place.top / 2, halved)) return false;
        }
        return true;
    }

    Side& left_;
    Side& right_;
    const RecipeSettings& recipe_;
    const int threads_;
    RowCounter& progress_;
    const std::atomic<bool>* cancel_;
    formats::RowSink& sink_;
    const int width_;
    const int height_;
    const BandShape shape_;
    const int blocks_;  // bands along one row of bands
    const methods::AnaglyphKernel kernel_;
    PieceWriter pieces_;
    const formats::OutputLayout layout_;
    const bool half_;
    TBitmap leftBands_[2][2];  // [set][band of the step]
    TBitmap rightBands_[2][2];
    BandBarrier barrier_;
    std::exception_ptr otherErrors_[2];
    std::atomic<bool> writeFailed_{false};
    std::atomic<bool> cancelled_{false};
};

// Writes the rows of the result into a picture in memory.
class PictureSink : public formats::RowSink {
public:
    PictureSink(TBitmap& picture, int width, int height)
    {
        picture.SetSizeForOverwrite(width, height);
        // The rows' places, taken once: threads then write different rows.
        rows_.reserve(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) rows_.push_back(picture.MutableRow(y));
    }
    bool PutRows(int firstRow, const TBitmap& band) override
    {
        for (int y = 0; y < band.Height(); ++y)
            std::copy(band.Row(y), band.Row(y) + band.Width(), rows_[static_cast<std::size_t>(firstRow + y)]);
        return true;
    }
    bool TakesPieces() const override { return true; }
    bool PutPiece(int y, int x, const std::uint32_t* pixels, int count) override
    {
        std::copy(pixels, pixels + count, rows_[static_cast<std::size_t>(y)] + x);
        return true;
    }

private:
    std::vector<std::uint32_t*> rows_;
};

// The layout a result of this format holds: a .jps holds the views side by
// side, cross-eyed unless asked otherwise; an .mpo the two views as they
// are, left first (as the two frames of a wiggle).
formats::OutputLayout LayoutWritten(const OutputSettings& results, const formats::OutputFormat* format)
{
    if (format && format->kind == PictureKind::Jps && results.layout == formats::OutputLayout::Anaglyph)
        return formats::OutputLayout::Cross;
    if (format && format->kind == PictureKind::Mpo) return formats::OutputLayout::Wiggle;
    return results.layout;
}

// The Exif segment of a picture's file, for a result that carries it; empty
// for standard input, a file without one, or one that cannot be read.
std::vector<std::uint8_t> ExifOfFile(const std::string& name)
{
    if (IsStandardInput(name)) return {};
    std::ifstream in(name, std::ios::binary);
    // The segments before the picture's data: an Exif segment is at most 64 KiB.
    std::vector<std::uint8_t> head(std::size_t{256} << 10);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return formats::ExifSegmentOf(head.data(), head.size());
}

// Writes a layout that is not made by the band run (one view after the
// other, or a picture too wide for whole-row bands), a band at a time from
// each side in order. The job's cancel flag is looked at between bands.
bool WriteLayoutRows(Side& left, Side& right, const RecipeSettings& recipe, const PairJob& job,
                     formats::OutputLayout layout, RowCounter& rows, formats::RowSink& sink)
{
    const int width = left.rows->Width();
    const int height = left.rows->Height();
    TBitmap whole;
    const auto read = [&](int view, int top, int count, TBitmap& band) {
        ThrowIfCancelled(job);
        band.SetSizeForOverwrite(width, count);
        if (view == 0) {
            try {
                left.rows->Read(band, 0, count);
            } catch (...) {
                left.error = std::current_exception();
                throw;
            }
            return;
        }
        try {
            whole.SetSizeForOverwrite(width, count);
            ReadRightRows(*right.rows, whole, top, count, recipe.dy);
        } catch (...) {
            right.error = std::current_exception();
            throw;
        }
        for (int y = 0; y < count; ++y) formats::ShiftRow(whole.Row(y), width, recipe.dx, band.MutableRow(y));
    };
    try {
        return formats::PutLayoutRows(layout, job.results.half, width, height, read, sink, [&](int n) { rows.Add(n); });
    } catch (...) {
        // A side's read error is reported as the window would, by the caller.
        if (!left.error && !right.error) throw;
        return false;
    }
}

// The result of two opened sides of the same size, made by bands into the
// picture when one is given, else written in the format the output's
// extension names (checked with the pair list), or --format's on standard
// output. A layout other than the anaglyph writes the views themselves:
// side by side and interlaced by the band run, the others a view at a time.
void WriteResult(Side& left, Side& right, const RecipeSettings& recipe, const PairJob& job, TBitmap* picture)
{
    ThrowIfCancelled(job);
    const int width = left.rows->Width();
    const int height = left.rows->Height();
    const std::string& output = job.pair.output;
    const bool toStandardOutput = output == kStandardStream;
    const formats::OutputFormat* format = nullptr;
    if (!picture) {
        format = toStandardOutput ? job.results.standardOutput : formats::OutputFormatOfPath(output);
        if (!format) throw PlatformError("Cannot write file \"" + output + "\". Unknown format.");
    }
    const formats::OutputLayout layout = LayoutWritten(job.results, format);
    const bool anaglyph = layout == formats::OutputLayout::Anaglyph;
    const bool rowWise = formats::KindOf(layout) == formats::LayoutKind::RowWise;
    // The band run takes the anaglyph, and layouts made row by row of whole-row bands.
    const bool byBands = anaglyph || (rowWise && BandShapeOf(width).columns >= width);
    const formats::ResultSize size = formats::ResultSizeOf(layout, job.results.half, width, height);
    RowCounter rows(job.progress, anaglyph || rowWise ? height
                                                      : formats::StackedPartsOf(layout, job.results.half, height).count * height);
    const auto produce = [&](formats::RowSink& sink) {
        bool written = true;
        bool cancelled = false;
        // One view over the other goes by the band run too (both views at
        // once, each thread writing its band's rows of both), unless the
        // writer would hold the lower view's rows until the upper one is done.
        const bool stackedByBands = (layout == formats::OutputLayout::OverUnder ||
                                     layout == formats::OutputLayout::UnderOver) &&
                                    BandShapeOf(width).columns >= width && BandShapeOf(width).rows % 2 == 0 &&
                                    !sink.WantsRowsInOrder();
        if (byBands || stackedByBands) {
            BandRun run(left, right, recipe, std::clamp(job.threads, 1, 2), rows, job.cancel, sink, layout,
                        job.results.half);
            written = run.Run();
            cancelled = run.Cancelled();
        } else {
            written = WriteLayoutRows(left, right, recipe, job, layout, rows, sink);
        }
        ThrowFirstError(left, right);
        if (cancelled) throw JobCancelled();
        if (!written) return;
        // Rows not used (a view alone, past the offsets) are still read, for their errors.
        if (!anaglyph) left.Drain();
        right.Drain();
        ThrowFirstError(left, right);
    };
    if (picture) {
        PictureSink sink(*picture, size.width, size.height);
        produce(sink);
        return;
    }
    formats::WriteOptions write = job.results.write;
    if (layout == formats::OutputLayout::Wiggle) write.frames = 2;
    // The views are encoded by both threads; the anaglyph keeps its one
    // encoding's bytes.
    write.jpegStrips = !anaglyph;
    write.jpsLeftFirst = layout == formats::OutputLayout::SideBySide || layout == formats::OutputLayout::OverUnder;
    write.jpsOverUnder = layout == formats::OutputLayout::OverUnder || layout == formats::OutputLayout::UnderOver;
    write.jpsHalf = job.results.half;
    // An MPO carries the first source picture's Exif.
    if (format->kind == PictureKind::Mpo && write.exif.empty() && !job.pair.left.empty())
        write.exif = ExifOfFile(job.pair.left);
    format->write(toStandardOutput ? kStandardOutputName : output, size.width, size.height, write, produce);
}

}  // namespace

void ThrowIfCancelled(const PairJob& job)
{
    if (job.cancel && job.cancel->load()) throw JobCancelled();
}

std::string SizeMismatchMessage(int leftWidth, int leftHeight, int rightWidth, int rightHeight)
{
    // The window's message is Russian; this tool's are English.
    return "the pictures differ in size: " + std::to_string(leftWidth) + " x " + std::to_string(leftHeight) + " and " +
           std::to_string(rightWidth) + " x " + std::to_string(rightHeight) + " pixels";
}

void MakeAnaglyph(const PairJob& job, TBitmap* picture)
{
    const PairNames& pair = job.pair;
    const RecipeSettings& recipe = job.recipe;
    const StereoSettings& stereo = job.stereo;
    const int threads = std::clamp(job.threads, 1, 2);
    Side left{recipe.swap ? pair.right : pair.left, nullptr, nullptr};
    Side right{recipe.swap ? pair.left : pair.right, nullptr, nullptr};
    RecipeSettings settings = recipe;
    if (pair.OneFile()) {
        // Both views come from one file: its errors are the left side's.
        try {
            formats::StereoViews views = OpenStereoFile(pair.left, stereo);
            if (recipe.swap) std::swap(views.left, views.right);
            left.rows = std::make_unique<SourceRows>(std::move(views.left));
            right.rows = std::make_unique<SourceRows>(std::move(views.right));
            if (views.dx && !stereo.dxGiven) settings.dx = std::clamp(*views.dx, kMinOffset, kMaxOffset);
        } catch (...) {
            left.error = std::current_exception();
        }
    } else if (threads == 2) {
        std::thread helper([&right] { right.Open(); });
        left.Open();
        helper.join();
    } else {
        left.Open();
        if (!left.error) right.Open();
    }
    ThrowFirstError(left, right);

    // The size check comes after both pictures are read, as in the window.
    const int width = left.rows->Width();
    const int height = left.rows->Height();
    if (right.rows->Width() != width || right.rows->Height() != height) {
        left.Drain();
        right.Drain();
        ThrowFirstError(left, right);
        throw PlatformError(SizeMismatchMessage(width, height, right.rows->Width(), right.rows->Height()));
    }

    WriteResult(left, right, settings, job, picture);
}

void MakeAnaglyphFromRows(const RowMaker& leftRows, const RowMaker& rightRows, int width, int height,
                          const PairJob& job, TBitmap* picture)
{
    // With --swap the views change places here too, after the alignment.
    const bool swap = job.recipe.swap;
    Side left{"", std::make_unique<SourceRows>(swap ? rightRows : leftRows, width, height), nullptr};
    Side right{"", std::make_unique<SourceRows>(swap ? leftRows : rightRows, width, height), nullptr};
    WriteResult(left, right, job.recipe, job, picture);
}

}  // namespace zorvel::pipeline
