#include "formats/JpegWriter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "formats/OutputArena.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::formats {

namespace {

// As in the JPEG decoder: libjpeg's fatal errors longjmp back into the
// Protected* functions, which hold no C++ objects.
struct ErrorJump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

extern "C" void JumpOnWriteError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorJump*>(cinfo->err)->jump, 1); }
extern "C" void IgnoreWriteMessage(j_common_ptr, int) {}

// The encoder's output in pieces of 4 MiB, each kept where it was first
// written: libjpeg's memory destination would copy its whole buffer each
// time it doubles it.
struct PieceDestination {
    static constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
    jpeg_destination_mgr pub;  // first, so that libjpeg's pointer to it is one to the whole
    OutputArena* arena;
    std::vector<std::uint8_t*> pieces;
    std::size_t lastPieceBytes = 0;
};

// Returns false when there is no memory for another piece.
bool AddPiece(PieceDestination* d)
{
    try {
        d->pieces.reserve(d->pieces.size() + 1);
        d->pieces.push_back(d->arena->Take(PieceDestination::kPieceBytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    d->pub.next_output_byte = d->pieces.back();
    d->pub.free_in_buffer = PieceDestination::kPieceBytes;
    return true;
}

extern "C" void InitPieces(j_compress_ptr cinfo)
{
    if (!AddPiece(reinterpret_cast<PieceDestination*>(cinfo->dest))) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}
extern "C" boolean NextPiece(j_compress_ptr cinfo)
{
    if (!AddPiece(reinterpret_cast<PieceDestination*>(cinfo->dest))) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    return TRUE;
}
extern "C" void EndPieces(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<PieceDestination*>(cinfo->dest);
    d->lastPieceBytes = PieceDestination::kPieceBytes - d->pub.free_in_buffer;
}

struct EncoderState {
    jpeg_compress_struct cinfo;
    ErrorJump err;
    PieceDestination* destination;  // none: cinfo.dest is set by its owner
};

int StartProtected(EncoderState* s, int width, int height, int quality, bool rgb, const JpegExtras* extras,
                   unsigned int restartInterval = 0)
{
    if (setjmp(s->err.jump)) return 1;
    if (s->destination) s->cinfo.dest = &s->destination->pub;
    s->cinfo.image_width = static_cast<JDIMENSION>(width);
    s->cinfo.image_height = static_cast<JDIMENSION>(height);
    s->cinfo.input_components = 4;
    s->cinfo.in_color_space = JCS_EXT_BGRX;  // our pixel words as they lie in memory
    jpeg_set_defaults(&s->cinfo);
    if (rgb) jpeg_set_colorspace(&s->cinfo, JCS_RGB);
    jpeg_set_quality(&s->cinfo, quality, TRUE);
    for (int c = 0; c < s->cinfo.num_components; ++c) {
        s->cinfo.comp_info[c].h_samp_factor = 1;
        s->cinfo.comp_info[c].v_samp_factor = 1;
    }
    if (extras && !extras->jfif) s->cinfo.write_JFIF_header = FALSE;
    s->cinfo.restart_interval = restartInterval;
    jpeg_start_compress(&s->cinfo, TRUE);
    // Written after the JFIF header (if any), before the tables.
    if (extras)
        for (const JpegSegment& segment : extras->segments)
            jpeg_write_marker(&s->cinfo, segment.marker, segment.payload.data(),
                              static_cast<unsigned int>(segment.payload.size()));
    return 0;
}

int WriteProtected(EncoderState* s, JSAMPARRAY rows, int count)
{
    if (setjmp(s->err.jump)) return 1;
    JDIMENSION done = 0;
    while (done < static_cast<JDIMENSION>(count)) {
        const JDIMENSION n = jpeg_write_scanlines(&s->cinfo, rows + done, static_cast<JDIMENSION>(count) - done);
        if (n == 0) return 1;
        done += n;
    }
    return 0;
}

int FinishProtected(EncoderState* s)
{
    if (setjmp(s->err.jump)) return 1;
    jpeg_finish_compress(&s->cinfo);
    return 0;
}

// Bands are copied as they come and encoded in order by a thread of the
// writer's own: the threads that make the rows go on with the next ones
// instead of waiting for the encoder, which cannot share its work.
class JpegBands : public RowSink {
public:
    JpegBands(int width, int height, const WriteOptions& options, const JpegExtras* extras = nullptr)
        : width_(width), height_(height)
    {
        destination_.pub.init_destination = InitPieces;
        destination_.pub.empty_output_buffer = NextPiece;
        destination_.pub.term_destination = EndPieces;
        destination_.arena = &arena_;
        state_.destination = &destination_;
        state_.cinfo.err = jpeg_std_error(&state_.err.pub);
        state_.err.pub.error_exit = JumpOnWriteError;
        state_.err.pub.emit_message = IgnoreWriteMessage;
        jpeg_create_compress(&state_.cinfo);
        if (StartProtected(&state_, width, height, options.quality, options.jpegRgb, extras) != 0) failed_ = true;
        encoder_ = std::thread([this] { Encode(); });
    }
    ~JpegBands() override
    {
        Stop();
        jpeg_destroy_compress(&state_.cinfo);
    }

    bool PutRows(int firstRow, const TBitmap& band) override
    {
        const int count = band.Height();
        if (band.Width() != width_ || firstRow < 0 || count > height_ - firstRow) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                invalid_ = true;
            }
            changed_.notify_all();
            return false;
        }
        if (count == 0) return !failed_ && !invalid_;
        Pixels copy = TakeBuffer(static_cast<std::size_t>(width_) * static_cast<std::size_t>(count));
        copy.rows = count;
        for (int i = 0; i < count; ++i)
            std::copy_n(band.Row(i), width_, copy.data + static_cast<std::size_t>(i) * static_cast<std::size_t>(width_));
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (failed_ || invalid_) return false;
            if (firstRow < next_ || !waiting_.emplace(firstRow, std::move(copy)).second) invalid_ = true;
        }
        changed_.notify_all();
        return !invalid_;
    }

    bool WantsRowsInOrder() const override { return true; }

    // Writes the file; throws when the rows were not all given once.
    void Write(const std::string& path)
    {
        Finish(path);
        ReplaceFileStreamed(path, [&](FileSink& sink) {
            const auto& pieces = destination_.pieces;
            for (std::size_t i = 0; i < pieces.size(); ++i)
                if (!sink.Write(pieces[i], PieceBytes(i))) return;
        });
    }

    // The encoded bytes, whole; throws as Write does.
    std::vector<std::uint8_t> Bytes(const std::string& path)
    {
        Finish(path);
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < destination_.pieces.size(); ++i)
            bytes.insert(bytes.end(), destination_.pieces[i], destination_.pieces[i] + PieceBytes(i));
        return bytes;
    }

private:
    std::size_t PieceBytes(std::size_t i) const
    {
        return i + 1 < destination_.pieces.size() ? PieceDestination::kPieceBytes : destination_.lastPieceBytes;
    }

    // Encodes the last rows; throws when the rows were not all given once.
    void Finish(const std::string& path)
    {
        Stop();
        if (invalid_ || (!failed_ && (next_ != height_ || !waiting_.empty())))
            throw PlatformError("Cannot write file \"" + path + "\". Rows missing or outside the picture.");
        if (failed_ || FinishProtected(&state_) != 0) {
            char text[JMSG_LENGTH_MAX] = "";
            (*state_.cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&state_.cinfo), text);
            throw PlatformError("Cannot write file \"" + path + "\". JPEG error: " + text);
        }
    }

    // The encoder's thread: takes the band that starts at the next row as
    // soon as it is there, until no more are coming.
    void Encode()
    {
        std::vector<JSAMPROW> rows;
        for (;;) {
            Pixels pixels;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || failed_ || invalid_ || NextIsThere(); });
                if (failed_ || invalid_ || !NextIsThere()) return;
                pixels = std::move(waiting_.begin()->second);
                waiting_.erase(waiting_.begin());
            }
            rows.resize(static_cast<std::size_t>(pixels.rows));
            for (std::size_t i = 0; i < rows.size(); ++i)
                rows[i] = reinterpret_cast<JSAMPROW>(pixels.data + i * static_cast<std::size_t>(width_));
            const bool encoded = WriteProtected(&state_, rows.data(), static_cast<int>(rows.size())) == 0;
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!encoded) failed_ = true;
            next_ += static_cast<int>(rows.size());
            spare_.push_back(std::move(pixels));
        }
    }
    bool NextIsThere() const { return !waiting_.empty() && waiting_.begin()->first == next_; }

    // A band's pixels, in the arena.
    struct Pixels {
        std::uint32_t* data = nullptr;
        std::size_t capacity = 0;
        int rows = 0;
    };

    Pixels TakeBuffer(std::size_t pixels)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty() && spare_.back().capacity >= pixels) {
                Pixels buffer = std::move(spare_.back());
                spare_.pop_back();
                return buffer;
            }
        }
        Pixels buffer;
        buffer.data = reinterpret_cast<std::uint32_t*>(arena_.Take(pixels * sizeof(std::uint32_t)));
        buffer.capacity = pixels;
        return buffer;
    }

    // Lets the encoder finish the bands it can take, and waits for it.
    void Stop()
    {
        if (!encoder_.joinable()) return;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        encoder_.join();
    }

    const int width_;
    const int height_;
    OutputArena arena_;
    PieceDestination destination_;
    EncoderState state_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, Pixels> waiting_;  // bands not yet encoded, by their first row
    std::vector<Pixels> spare_;      // buffers of encoded bands, to be filled again
    int next_ = 0;                                       // the first row not yet encoded
    bool stopping_ = false;
    std::atomic<bool> failed_{false};
    std::atomic<bool> invalid_{false};
    std::thread encoder_;
};

// The encoder's output in one growing buffer, kept from strip to strip.
struct BufferDestination {
    jpeg_destination_mgr pub;  // first, so that libjpeg's pointer to it is one to the whole
    std::vector<std::uint8_t>* bytes;
    std::size_t size = 0;  // bytes written, once the encoder has finished
};

// Makes the buffer at least `least` bytes, past the `used` ones; false when
// there is no memory for it.
bool GrowBuffer(BufferDestination* d, std::size_t used, std::size_t least)
{
    try {
        if (d->bytes->size() < least) d->bytes->resize(least);
    } catch (const std::bad_alloc&) {
        return false;
    }
    d->pub.next_output_byte = d->bytes->data() + used;
    d->pub.free_in_buffer = d->bytes->size() - used;
    return true;
}

extern "C" void InitBuffer(j_compress_ptr cinfo)
{
    if (!GrowBuffer(reinterpret_cast<BufferDestination*>(cinfo->dest), 0, std::size_t{64} << 10)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}
extern "C" boolean GrowFullBuffer(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<BufferDestination*>(cinfo->dest);
    // libjpeg calls this with the whole buffer full.
    if (!GrowBuffer(d, d->bytes->size(), 2 * d->bytes->size())) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    return TRUE;
}
extern "C" void EndBuffer(j_compress_ptr cinfo)
{
    auto* d = reinterpret_cast<BufferDestination*>(cinfo->dest);
    d->size = d->bytes->size() - d->pub.free_in_buffer;
}

// Where the entropy-coded data of a JPEG made by libjpeg starts: after its
// SOS segment. Patches the height in its SOF segment to `height` when
// given. 0 when the segments do not end in an SOS segment.
std::size_t ScanDataStart(std::uint8_t* bytes, std::size_t size, int height = 0)
{
    std::size_t at = 2;  // after SOI
    while (at + 4 <= size && bytes[at] == 0xFF) {
        const int marker = bytes[at + 1];
        const std::size_t length = std::size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        if (at + 2 + length > size) return 0;
        if (marker == 0xC0 && height > 0 && length >= 7) {
            bytes[at + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[at + 6] = static_cast<std::uint8_t>(height);
        }
        at += 2 + length;
        if (marker == 0xDA) return at;
    }
    return 0;
}

// A row of pixel words as libjpeg takes it (it only reads it).
JSAMPROW SampleRow(const std::uint32_t* row) { return reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(row)); }

// A JPEG encoded in strips of whole MCU rows, each by the thread that hands
// its rows over, so that both threads encode at once. Every strip is one
// restart interval: each starts its DC predictions afresh, as a strip
// encoded on its own does, so the strips' entropy-coded data join into one
// scan with a restart marker between two strips. The pixels decode exactly
// as from one encoding of the whole picture; the bytes differ from it by
// the restart markers (and the DRI segment). The compressed strips are kept
// until the file is written whole at the end; a strip given in pieces is
// gathered first.
class JpegStrips : public RowSink {
public:
    JpegStrips(int width, int height, const WriteOptions& options)
        : width_(width), height_(height), quality_(options.quality), rgb_(options.jpegRgb), given_(static_cast<std::size_t>(height))
    {
        // Eight rows of 8 x 8 MCUs (no subsampling): at most 8 x 8188 MCUs,
        // within the 65535 of a restart interval.
        restartInterval_ = static_cast<unsigned int>((width + 7) / 8 * (kStripRows / 8));
        strips_.resize(static_cast<std::size_t>((height + kStripRows - 1) / kStripRows));
    }
    ~JpegStrips() override
    {
        for (auto& work : idle_) jpeg_destroy_compress(&work->state.cinfo);
    }

    bool PutRows(int firstRow, const TBitmap& band) override
    {
        const int count = band.Height();
        if (band.Width() != width_ || firstRow < 0 || count > height_ - firstRow) {
            invalid_ = true;
            return false;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (int y = firstRow; y < firstRow + count; ++y) {
                if (given_[static_cast<std::size_t>(y)]) invalid_ = true;
                given_[static_cast<std::size_t>(y)] = 1;
            }
        }
        if (invalid_ || failed_) return false;
        std::vector<JSAMPROW> rows;
        for (int s = firstRow / kStripRows; s * kStripRows < firstRow + count && !failed_; ++s) {
            const int top = s * kStripRows;
            const int stripRows = std::min(kStripRows, height_ - top);
            const int from = std::max(firstRow, top), to = std::min(firstRow + count, top + stripRows);
            if (from == top && to == top + stripRows) {
                rows.clear();
                for (int y = top; y < to; ++y) rows.push_back(SampleRow(band.Row(y - firstRow)));
                Encode(s, rows);
                continue;
            }
            // A part of the strip: gathered until the strip is whole.
            Strip& strip = strips_[static_cast<std::size_t>(s)];
            std::uint32_t* pixels = nullptr;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (strip.gathered.empty()) strip.gathered.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(stripRows));
                pixels = strip.gathered.data();
            }
            for (int y = from; y < to; ++y)
                std::copy_n(band.Row(y - firstRow), width_, pixels + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(width_));
            bool whole = false;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                strip.rowsGathered += to - from;
                whole = strip.rowsGathered == stripRows;
            }
            if (!whole) continue;
            // The strip's last part: no other thread touches it any more.
            rows.clear();
            for (int y = 0; y < stripRows; ++y) rows.push_back(SampleRow(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_)));
            Encode(s, rows);
            std::vector<std::uint32_t>().swap(strip.gathered);
        }
        return !invalid_ && !failed_;
    }

    // Writes the file; throws when the rows were not all given once or the
    // encoder failed.
    void Write(const std::string& path)
    {
        if (failed_) throw PlatformError("Cannot write file \"" + path + "\". JPEG error: " + error_);
        bool whole = !invalid_;
        for (const Strip& strip : strips_) whole = whole && strip.data;
        if (!whole) throw PlatformError("Cannot write file \"" + path + "\". Rows missing or outside the picture.");
        static const std::uint8_t kEnd[2] = {0xFF, 0xD9};
        std::vector<std::uint8_t> restarts(16);
        for (int i = 0; i < 8; ++i) {
            restarts[static_cast<std::size_t>(2 * i)] = 0xFF;
            restarts[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(0xD0 + i);
        }
        ReplaceFileStreamed(path, [&](FileSink& sink) {
            for (std::size_t s = 0; s < strips_.size(); ++s) {
                if (s > 0 && !sink.Write(restarts.data() + 2 * ((s - 1) % 8), 2)) return;
                if (!sink.Write(strips_[s].data, strips_[s].bytes)) return;
            }
            sink.Write(kEnd, 2);
        });
    }

private:
    struct Strip {
        const std::uint8_t* data = nullptr;  // the first strip with the file's header, in the arena
        std::size_t bytes = 0;
        std::vector<std::uint32_t> gathered;  // the rows of a strip given in parts
        int rowsGathered = 0;
    };

    // A thread's encoder and output buffer; kept for the next strip.
    struct Workspace {
        EncoderState state{};
        BufferDestination destination{};
        std::vector<std::uint8_t> bytes;
    };

    std::unique_ptr<Workspace> TakeWorkspace()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                std::unique_ptr<Workspace> work = std::move(idle_.back());
                idle_.pop_back();
                return work;
            }
        }
        auto work = std::make_unique<Workspace>();
        work->destination.pub.init_destination = InitBuffer;
        work->destination.pub.empty_output_buffer = GrowFullBuffer;
        work->destination.pub.term_destination = EndBuffer;
        work->destination.bytes = &work->bytes;
        work->state.cinfo.err = jpeg_std_error(&work->state.err.pub);
        work->state.err.pub.error_exit = JumpOnWriteError;
        work->state.err.pub.emit_message = IgnoreWriteMessage;
        jpeg_create_compress(&work->state.cinfo);
        // No pieces: the strip's buffer is the encoder's destination.
        work->state.destination = nullptr;
        work->state.cinfo.dest = &work->destination.pub;
        return work;
    }
    void GiveBack(std::unique_ptr<Workspace> work)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(work));
    }

    // Encodes strip s from its rows and keeps its bytes: the first strip's
    // from the start of the file (its height that of the whole picture),
    // the others' entropy-coded data alone; none ends with EOI.
    void Encode(int s, std::vector<JSAMPROW>& rows)
    {
        std::unique_ptr<Workspace> work = TakeWorkspace();
        EncoderState& state = work->state;
        const int count = static_cast<int>(rows.size());
        bool encoded = StartProtected(&state, width_, count, quality_, rgb_, nullptr, restartInterval_) == 0 &&
                       WriteProtected(&state, rows.data(), count) == 0 &&
                       FinishProtected(&state) == 0;
        std::string problem;
        if (!encoded) {
            char text[JMSG_LENGTH_MAX] = "";
            (*state.cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&state.cinfo), text);
            problem = text;
            jpeg_abort_compress(&state.cinfo);
        }
        std::uint8_t* bytes = work->bytes.data();
        const std::size_t size = work->destination.size;
        std::size_t start = 0;
        if (encoded) {
            start = ScanDataStart(bytes, size, s == 0 ? height_ : 0);
            if (start == 0 || size < start + 2 || bytes[size - 2] != 0xFF || bytes[size - 1] != 0xD9) {
                encoded = false;
                problem = "unexpected encoder output";
            }
        }
        const std::uint8_t* kept = nullptr;
        const std::size_t keptBytes = encoded ? size - 2 - (s == 0 ? 0 : start) : 0;
        if (encoded) {
            try {
                std::uint8_t* copy = arena_.Take(keptBytes);
                std::copy_n(bytes + (s == 0 ? 0 : start), keptBytes, copy);
                kept = copy;
            } catch (const std::bad_alloc&) {
                encoded = false;
                problem = "out of memory";
            }
        }
        GiveBack(std::move(work));
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!encoded) {
            if (!failed_) error_ = problem;
            failed_ = true;
            return;
        }
        Strip& strip = strips_[static_cast<std::size_t>(s)];
        strip.data = kept;
        strip.bytes = keptBytes;
    }

    const int width_;
    const int height_;
    const int quality_;
    const bool rgb_;
    // Each strip costs libjpeg a start and a finish (its memory allocated
    // and freed again): strips of 16 rows took twice the processor time of
    // one encoding, of 64 rows about the same.
    static constexpr int kStripRows = 64;
    unsigned int restartInterval_ = 0;
    OutputArena arena_;
    std::mutex mutex_;
    std::vector<Strip> strips_;
    std::vector<std::uint8_t> given_;  // 1 for each row given
    std::vector<std::unique_ptr<Workspace>> idle_;
    std::string error_;
    std::atomic<bool> failed_{false};
    std::atomic<bool> invalid_{false};
};

}  // namespace

namespace {

void CheckJpegSize(const std::string& path, int width, int height)
{
    if (width <= 0 || height <= 0) throw PlatformError("Cannot write file \"" + path + "\". The picture is empty.");
    // libjpeg's limit, checked before any row is made.
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        throw PlatformError("Cannot write file \"" + path + "\". A JPEG can be at most " +
                            std::to_string(JPEG_MAX_DIMENSION) + " pixels wide and high.");
}

}  // namespace

void WriteJpeg(const std::string& path, int width, int height, const WriteOptions& options,
               const std::function<void(RowSink&)>& produce)
{
    CheckJpegSize(path, width, height);
    if (options.jpegStrips) {
        JpegStrips strips(width, height, options);
        produce(strips);
        strips.Write(path);
        return;
    }
    JpegBands bands(width, height, options);
    produce(bands);
    bands.Write(path);
}

void WriteJpegWith(const std::string& path, int width, int height, const WriteOptions& options,
                   const JpegExtras& extras, const std::function<void(RowSink&)>& produce)
{
    CheckJpegSize(path, width, height);
    JpegBands bands(width, height, options, &extras);
    produce(bands);
    bands.Write(path);
}

struct JpegEncoder::Bands : JpegBands {
    using JpegBands::JpegBands;
};

JpegEncoder::JpegEncoder(const std::string& path, int width, int height, const WriteOptions& options,
                         const JpegExtras& extras)
    : path_(path)
{
    CheckJpegSize(path, width, height);
    bands_ = std::make_unique<Bands>(width, height, options, &extras);
}
JpegEncoder::~JpegEncoder() = default;
bool JpegEncoder::PutRows(int firstRow, const TBitmap& band) { return bands_->PutRows(firstRow, band); }
bool JpegEncoder::WantsRowsInOrder() const { return true; }
std::vector<std::uint8_t> JpegEncoder::Finish() { return bands_->Bytes(path_); }

}  // namespace zorvel::formats
