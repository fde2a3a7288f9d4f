#include "formats/JpegWriter.h"

#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <jpeglib.h>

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

struct EncoderState {
    jpeg_compress_struct cinfo;
    ErrorJump err;
    unsigned char* buffer;
    unsigned long size;
};

int StartProtected(EncoderState* s, int width, int height, int quality, bool rgb)
{
    if (setjmp(s->err.jump)) return 1;
    jpeg_mem_dest(&s->cinfo, &s->buffer, &s->size);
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
    jpeg_start_compress(&s->cinfo, TRUE);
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
    JpegBands(int width, int height, const WriteOptions& options) : width_(width), height_(height)
    {
        state_.cinfo.err = jpeg_std_error(&state_.err.pub);
        state_.err.pub.error_exit = JumpOnWriteError;
        state_.err.pub.emit_message = IgnoreWriteMessage;
        jpeg_create_compress(&state_.cinfo);
        if (StartProtected(&state_, width, height, options.quality, options.jpegRgb) != 0) failed_ = true;
        encoder_ = std::thread([this] { Encode(); });
    }
    ~JpegBands() override
    {
        Stop();
        jpeg_destroy_compress(&state_.cinfo);
        std::free(state_.buffer);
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
        std::vector<std::uint32_t> copy = TakeBuffer();
        copy.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            std::copy_n(band.Row(i), width_, copy.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width_));
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (failed_ || invalid_) return false;
            if (firstRow < next_ || !waiting_.emplace(firstRow, std::move(copy)).second) invalid_ = true;
        }
        changed_.notify_all();
        return !invalid_;
    }

    // The file's bytes; throws when the rows were not all given once.
    std::pair<const std::uint8_t*, std::size_t> Finish(const std::string& path)
    {
        Stop();
        if (invalid_ || (!failed_ && (next_ != height_ || !waiting_.empty())))
            throw PlatformError("Cannot write file \"" + path + "\". Rows missing or outside the picture.");
        if (failed_ || FinishProtected(&state_) != 0) {
            char text[JMSG_LENGTH_MAX] = "";
            (*state_.cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&state_.cinfo), text);
            throw PlatformError("Cannot write file \"" + path + "\". JPEG error: " + text);
        }
        return {state_.buffer, state_.size};
    }

private:
    // The encoder's thread: takes the band that starts at the next row as
    // soon as it is there, until no more are coming.
    void Encode()
    {
        std::vector<JSAMPROW> rows;
        for (;;) {
            std::vector<std::uint32_t> pixels;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || failed_ || invalid_ || NextIsThere(); });
                if (failed_ || invalid_ || !NextIsThere()) return;
                pixels = std::move(waiting_.begin()->second);
                waiting_.erase(waiting_.begin());
            }
            rows.resize(pixels.size() / static_cast<std::size_t>(width_));
            for (std::size_t i = 0; i < rows.size(); ++i)
                rows[i] = reinterpret_cast<JSAMPROW>(pixels.data() + i * static_cast<std::size_t>(width_));
            const bool encoded = WriteProtected(&state_, rows.data(), static_cast<int>(rows.size())) == 0;
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!encoded) failed_ = true;
            next_ += static_cast<int>(rows.size());
            spare_.push_back(std::move(pixels));
        }
    }
    bool NextIsThere() const { return !waiting_.empty() && waiting_.begin()->first == next_; }

    std::vector<std::uint32_t> TakeBuffer()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.empty()) return {};
        std::vector<std::uint32_t> buffer = std::move(spare_.back());
        spare_.pop_back();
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
    EncoderState state_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, std::vector<std::uint32_t>> waiting_;  // bands not yet encoded, by their first row
    std::vector<std::vector<std::uint32_t>> spare_;      // buffers of encoded bands, to be filled again
    int next_ = 0;                                       // the first row not yet encoded
    bool stopping_ = false;
    std::atomic<bool> failed_{false};
    std::atomic<bool> invalid_{false};
    std::thread encoder_;
};

}  // namespace

void WriteJpeg(const std::string& path, int width, int height, const WriteOptions& options,
               const std::function<void(RowSink&)>& produce)
{
    if (width <= 0 || height <= 0) throw PlatformError("Cannot write file \"" + path + "\". The picture is empty.");
    if (width > 65535 || height > 65535)
        throw PlatformError("Cannot write file \"" + path + "\". A JPEG can be at most 65535 pixels wide and high.");
    JpegBands bands(width, height, options);
    produce(bands);
    const auto [data, size] = bands.Finish(path);
    ReplaceFile(path, data, size);
}

}  // namespace zorvel::formats
