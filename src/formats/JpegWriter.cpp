#include "formats/JpegWriter.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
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

class JpegBands : public RowSink {
public:
    JpegBands(int width, int height, const WriteOptions& options) : width_(width), height_(height)
    {
        state_.cinfo.err = jpeg_std_error(&state_.err.pub);
        state_.err.pub.error_exit = JumpOnWriteError;
        state_.err.pub.emit_message = IgnoreWriteMessage;
        jpeg_create_compress(&state_.cinfo);
        if (StartProtected(&state_, width, height, options.quality, options.jpegRgb) != 0) failed_ = true;
    }
    ~JpegBands() override
    {
        jpeg_destroy_compress(&state_.cinfo);
        std::free(state_.buffer);
    }

    bool PutRows(int firstRow, const TBitmap& band) override
    {
        const int count = band.Height();
        if (band.Width() != width_ || firstRow < 0 || count > height_ - firstRow) {
            invalid_ = true;
            return false;
        }
        if (count == 0) return !failed_;
        const std::lock_guard<std::mutex> lock(mutex_);
        if (failed_ || invalid_) return false;
        if (firstRow != next_) {
            // Early: keep a copy until the rows before it are in.
            std::vector<std::uint32_t> copy(static_cast<std::size_t>(width_) * static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                std::copy_n(band.Row(i), width_, copy.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(width_));
            if (firstRow < next_ || !waiting_.emplace(firstRow, std::move(copy)).second) invalid_ = true;
            return !invalid_;
        }
        std::vector<const std::uint32_t*> rows(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) rows[static_cast<std::size_t>(i)] = band.Row(i);
        Encode(rows);
        while (!failed_ && !waiting_.empty() && waiting_.begin()->first == next_) {
            const std::vector<std::uint32_t> pixels = std::move(waiting_.begin()->second);
            waiting_.erase(waiting_.begin());
            rows.resize(pixels.size() / static_cast<std::size_t>(width_));
            for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = pixels.data() + i * static_cast<std::size_t>(width_);
            Encode(rows);
        }
        return !failed_;
    }

    // The file's bytes; throws when the rows were not all given once.
    std::pair<const std::uint8_t*, std::size_t> Finish(const std::string& path)
    {
        if (invalid_ || (!failed_ && next_ != height_))
            throw PlatformError("Cannot write file \"" + path + "\". Rows missing or outside the picture.");
        if (failed_ || FinishProtected(&state_) != 0) {
            char text[JMSG_LENGTH_MAX] = "";
            (*state_.cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&state_.cinfo), text);
            throw PlatformError("Cannot write file \"" + path + "\". JPEG error: " + text);
        }
        return {state_.buffer, state_.size};
    }

private:
    void Encode(const std::vector<const std::uint32_t*>& rows)
    {
        std::vector<JSAMPROW> samples(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            samples[i] = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(rows[i]));
        if (WriteProtected(&state_, samples.data(), static_cast<int>(rows.size())) != 0) failed_ = true;
        next_ += static_cast<int>(rows.size());
    }

    const int width_;
    const int height_;
    EncoderState state_{};
    std::mutex mutex_;
    std::map<int, std::vector<std::uint32_t>> waiting_;
    int next_ = 0;
    std::atomic<bool> failed_{false};
    std::atomic<bool> invalid_{false};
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
