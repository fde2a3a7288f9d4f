#include "formats/JpegWriter.h"

#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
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
    PieceDestination* destination;
};

int StartProtected(EncoderState* s, int width, int height, int quality, bool rgb, const JpegExtras* extras)
{
    if (setjmp(s->err.jump)) return 1;
    s->cinfo.dest = &s->destination->pub;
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
std::vector<std::uint8_t> JpegEncoder::Finish() { return bands_->Bytes(path_); }

}  // namespace zorvel::formats
