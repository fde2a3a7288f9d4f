#include "formats/JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <exception>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return.
// It longjmps back into one of the Protected* functions below; those hold no
// C++ objects, so the jump skips no destructor. The exception is thrown only
// after the jump has landed.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

extern "C" void JumpOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings (a premature end of the data, a corrupt restart marker, ...) are
// neither printed nor fatal: libjpeg carries on as it would for djpeg.
extern "C" void IgnoreMessage(j_common_ptr, int) {}
extern "C" void IgnoreOutput(j_common_ptr) {}

// Every scan of a file of several scans is a pass over the coefficients of
// the whole picture, and nothing stops a file from repeating scans: a few
// hundred kilobytes could keep us busy for minutes. libjpeg calls the progress
// monitor as it reads, and that ends the decoding after kMaxJpegScans scans
// (djpeg's -maxscans does the same).
struct ScanLimit {
    jpeg_progress_mgr pub;
    bool exceeded;
};

extern "C" void LimitScans(j_common_ptr cinfo)
{
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxJpegScans) return;
    reinterpret_cast<ScanLimit*>(cinfo->progress)->exceeded = true;
    (*cinfo->err->error_exit)(cinfo);
}

// How the decoded rows become 0x00RRGGBB words.
enum class Output {
    Bgrx,  // libjpeg writes B,G,R,X straight into the picture; X is cleared after
    Rgb,   // three bytes a pixel through a row buffer
    Gray,  // one byte a pixel through a row buffer
    Cmyk,  // four bytes a pixel through a row buffer, converted to RGB
};

// A file read a piece at a time as libjpeg asks for it. At the end of the
// file it behaves as jpeg_mem_src does at the end of its buffer, so a file
// decodes as its bytes in memory would; a read that fails, or finds the file
// shorter than when it was opened, ends the decoding with readError set.
struct FileSource {
    jpeg_source_mgr pub;
    const InputFile* file;
    std::uint64_t offset;  // of the next byte to read
    int readError;
    JOCTET buffer[1 << 16];
};

extern "C" void InitFileSource(j_decompress_ptr) {}
extern "C" void TermFileSource(j_decompress_ptr) {}

extern "C" boolean FillFileSource(j_decompress_ptr cinfo)
{
    FileSource* src = reinterpret_cast<FileSource*>(cinfo->src);
    int error = 0;
    const std::size_t n = src->file->ReadUpTo(src->offset, src->buffer, sizeof src->buffer, error);
    if (error != 0) {
        src->readError = error;
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (n == 0) {
        // What jpeg_mem_src does: an empty file is an error, the end of a
        // file a warning and an end-of-image marker.
        if (src->offset == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    src->offset += n;
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    return TRUE;
}

// Skipped bytes within the file are not read.
extern "C" void SkipFileSource(j_decompress_ptr cinfo, long count)
{
    if (count <= 0) return;
    FileSource* src = reinterpret_cast<FileSource*>(cinfo->src);
    auto left = static_cast<std::uint64_t>(count);
    if (left > src->pub.bytes_in_buffer) {
        left -= src->pub.bytes_in_buffer;
        src->pub.bytes_in_buffer = 0;
        const std::uint64_t size = src->file->Size();
        const std::uint64_t skipped = src->offset < size ? std::min(left, size - src->offset) : 0;
        src->offset += skipped;
        left -= skipped;
        while (left > src->pub.bytes_in_buffer) {
            left -= src->pub.bytes_in_buffer;
            FillFileSource(cinfo);
        }
    }
    src->pub.next_input_byte += left;
    src->pub.bytes_in_buffer -= static_cast<std::size_t>(left);
}

// Everything libjpeg needs for one picture. Plain data: the Protected*
// functions below may longjmp over it.
struct DecoderState {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    ScanLimit scans;
    Output output;
    JSAMPARRAY buffer;  // one row for the routes that convert through a buffer
    FileSource source;  // when reading from a file
};

// Rows handed to libjpeg per jpeg_read_scanlines call on the direct route.
constexpr JDIMENSION kRowBatch = 16;

int ReadHeaderProtected(DecoderState* s, const std::uint8_t* data, std::size_t size)
{
    if (setjmp(s->err.jump)) return s->err.pub.msg_code;
    jpeg_create_decompress(&s->cinfo);
    s->scans.pub.progress_monitor = LimitScans;
    s->cinfo.progress = &s->scans.pub;  // after jpeg_create_decompress, which clears it
    if (s->source.file) {
        s->source.pub.init_source = InitFileSource;
        s->source.pub.fill_input_buffer = FillFileSource;
        s->source.pub.skip_input_data = SkipFileSource;
        s->source.pub.resync_to_restart = jpeg_resync_to_restart;
        s->source.pub.term_source = TermFileSource;
        s->cinfo.src = &s->source.pub;
    } else {
        // jpeg_mem_src refuses an empty buffer itself (JERR_INPUT_EMPTY). The
        // cast serves libjpeg versions that declare the buffer non-const.
        jpeg_mem_src(&s->cinfo, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    }
    jpeg_read_header(&s->cinfo, TRUE);
    return 0;
}

int StartProtected(DecoderState* s)
{
    if (setjmp(s->err.jump)) return s->err.pub.msg_code;
    jpeg_decompress_struct* cinfo = &s->cinfo;
    jpeg_start_decompress(cinfo);
    if (s->output != Output::Bgrx)
        // The buffer belongs to libjpeg's image pool: jpeg_destroy frees it.
        s->buffer = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                cinfo->output_width * static_cast<JDIMENSION>(cinfo->output_components), 1);
    return 0;
}

// CMYK is taken as Adobe applications write it, inverted (255 = no ink), so
// r = c * k / 255 rounded, and likewise for g and b. This is also what djpeg
// prints for a CMYK file when asked for a PPM.
inline std::uint32_t CmykToPixel(unsigned c, unsigned m, unsigned y, unsigned k)
{
    const unsigned r = (c * k + 127) / 255;
    const unsigned g = (m * k + 127) / 255;
    const unsigned b = (y * k + 127) / 255;
    return (r << 16) | (g << 8) | b;
}

void ExpandRow(Output output, const JSAMPLE* in, std::uint32_t* out, JDIMENSION width)
{
    switch (output) {
    case Output::Rgb:
        for (JDIMENSION x = 0; x < width; ++x, in += 3)
            out[x] = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
        break;
    case Output::Gray:
        for (JDIMENSION x = 0; x < width; ++x) out[x] = std::uint32_t{in[x]} * 0x010101u;
        break;
    case Output::Cmyk:
        for (JDIMENSION x = 0; x < width; ++x, in += 4) out[x] = CmykToPixel(in[0], in[1], in[2], in[3]);
        break;
    case Output::Bgrx:
        break;
    }
}

void ClearTopBytes(std::uint32_t* p, JDIMENSION count)
{
    JDIMENSION x = 0;
#if defined(__SSE2__)
    // Four pixels at a time: the compiler leaves this loop of unknown length scalar.
    const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 4 <= count; x += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(p + x);
        _mm_storeu_si128(at, _mm_and_si128(_mm_loadu_si128(at), keep));
    }
#endif
    for (; x < count; ++x) p[x] &= 0x00FFFFFFu;
}

// Decodes the next count rows; finishes the decompression after the last row.
int ReadRowsProtected(DecoderState* s, std::uint32_t* const* rows, JDIMENSION count)
{
    if (setjmp(s->err.jump)) return s->err.pub.msg_code;
    jpeg_decompress_struct* cinfo = &s->cinfo;
    const JDIMENSION width = cinfo->output_width;
    JDIMENSION done = 0;
    if (s->output == Output::Bgrx) {
        while (done < count) {
            JSAMPROW batch[kRowBatch];
            const JDIMENSION wanted = count - done < kRowBatch ? count - done : kRowBatch;
            for (JDIMENSION i = 0; i < wanted; ++i) batch[i] = reinterpret_cast<JSAMPROW>(rows[done + i]);
            const JDIMENSION got = jpeg_read_scanlines(cinfo, batch, wanted);
            // libjpeg-turbo leaves the X byte undefined (it writes 0xFF); ours must be 0.
            for (JDIMENSION i = 0; i < got; ++i) ClearTopBytes(rows[done + i], width);
            done += got;
        }
    } else {
        while (done < count)
            if (jpeg_read_scanlines(cinfo, s->buffer, 1) == 1) ExpandRow(s->output, s->buffer[0], rows[done++], width);
    }
    if (cinfo->output_scanline >= cinfo->output_height) jpeg_finish_decompress(cinfo);
    return 0;
}

// The window names the error by libjpeg's number; its words go along as the detail.
[[noreturn]] void ThrowJpegError(DecoderState& s, int code)
{
    char words[JMSG_LENGTH_MAX] = "";
    if (s.err.pub.msg_code == code) (*s.err.pub.format_message)(reinterpret_cast<j_common_ptr>(&s.cinfo), words);
    throw PlatformError("JPEG error #" + std::to_string(code), words);
}

// A decompressor with our error handling, destroyed however its owner is
// left, also when the owner's constructor throws. Safe on a state whose
// jpeg_create_decompress never ran or failed (its mem is then null).
struct ScopedDecoder : DecoderState {
    ScopedDecoder()
    {
        DecoderState& state = *this;
        std::memset(&state, 0, sizeof state);
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = JumpOnError;
        err.pub.emit_message = IgnoreMessage;
        err.pub.output_message = IgnoreOutput;
    }
    ScopedDecoder(const ScopedDecoder&) = delete;
    ScopedDecoder& operator=(const ScopedDecoder&) = delete;
    ~ScopedDecoder() { jpeg_destroy_decompress(&cinfo); }
};

}  // namespace

// The reader's decompressor, destroyed however the reader is left.
struct JpegRowReader::Session : ScopedDecoder {};

JpegRowReader::JpegRowReader(const std::uint8_t* data, std::size_t size, std::int64_t workingMemory)
    : session_(std::make_unique<Session>()), workingMemory_(workingMemory)
{
    ReadHeader(data, size, nullptr);
}

JpegRowReader::JpegRowReader(const InputFile& file, std::int64_t workingMemory)
    : session_(std::make_unique<Session>()), workingMemory_(workingMemory)
{
    ReadHeader(nullptr, 0, &file);
}

void JpegRowReader::Fail(int code)
{
    const FileSource& source = session_->source;
    try {
        if (source.readError != 0) source.file->FailRead(source.readError);
        ThrowJpegError(*session_, code);
    } catch (const PlatformError&) {
        error_ = std::current_exception();
        throw;
    }
}

void JpegRowReader::ReadHeader(const std::uint8_t* data, std::size_t size, const InputFile* file)
{
    Session& s = *session_;
    s.source.file = file;
    if (const int code = ReadHeaderProtected(&s, data, size)) Fail(code);

    jpeg_decompress_struct& cinfo = s.cinfo;
    const std::int64_t pixelCount = std::int64_t{cinfo.image_width} * cinfo.image_height;
    if (pixelCount > kMaxPicturePixels)
        throw PlatformError("JPEG picture too large: " + std::to_string(cinfo.image_width) + " x " +
                            std::to_string(cinfo.image_height) + " pixels (at most " +
                            std::to_string(kMaxPicturePixels) + ")");

    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo.out_color_space = JCS_GRAYSCALE;
        s.output = Output::Gray;
        format_ = PixelFormat::Bits8;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        s.output = Output::Cmyk;
        break;
    default:
#ifdef JCS_EXTENSIONS
        cinfo.out_color_space = JCS_EXT_BGRX;
        s.output = Output::Bgrx;
#else
        cinfo.out_color_space = JCS_RGB;
        s.output = Output::Rgb;
#endif
        break;
    }
    // A JPEG of several scans (any progressive one) is decoded through the
    // coefficients of the whole picture, up to 6 bytes a pixel: libjpeg takes
    // at most the working memory for them and, having no backing store to
    // fall back on, refuses the file when they need more.
    cinfo.mem->max_memory_to_use = static_cast<long>(workingMemory_);
    if (jpeg_has_multiple_scans(&cinfo)) {
        // The coefficient buffer: every component's blocks, rounded up to
        // whole sampling units, 128 bytes a block.
        const auto roundUp = [](std::int64_t n, std::int64_t unit) { return (n + unit - 1) / unit * unit; };
        std::int64_t blocks = 0;
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& component = cinfo.comp_info[c];
            blocks += roundUp(component.width_in_blocks, component.h_samp_factor) *
                      roundUp(component.height_in_blocks, component.v_samp_factor);
        }
        heldBytes_ = std::min<std::int64_t>(blocks * static_cast<std::int64_t>(sizeof(JBLOCK)), workingMemory_);
    }
    // Scaling is off (scale 1/1), so the output size is the image size.
    width_ = static_cast<int>(cinfo.image_width);
    height_ = static_cast<int>(cinfo.image_height);
}

void JpegRowReader::Start()
{
    if (error_) std::rethrow_exception(error_);
    if (started_) return;
    started_ = true;
    Session& s = *session_;
    const jpeg_decompress_struct& cinfo = s.cinfo;
    try {
        if (const int code = StartProtected(&s)) {
            if (s.source.readError != 0) Fail(code);
            if (s.scans.exceeded)
                throw PlatformError("JPEG picture has too many scans (more than " + std::to_string(kMaxJpegScans) +
                                    ")");
            if (code == JERR_NO_BACKING_STORE)
                throw PlatformError("JPEG picture too large: " + std::to_string(cinfo.image_width) + " x " +
                                    std::to_string(cinfo.image_height) + " pixels in several scans need more than " +
                                    std::to_string(workingMemory_ >> 20) + " MiB to decode");
            Fail(code);
        }
    } catch (const PlatformError&) {
        error_ = std::current_exception();
        throw;
    }
}

JpegRowReader::~JpegRowReader() = default;

void JpegRowReader::ReadRows(std::uint32_t* const* rows, int count)
{
    Start();
    if (count <= 0) return;
    if (count > height_ - nextRow_) throw PlatformError("JPEG rows read past the end of the picture");
    if (const int code = ReadRowsProtected(session_.get(), rows, static_cast<JDIMENSION>(count))) Fail(code);
    nextRow_ += count;
}

namespace {

TBitmap DecodeAll(JpegRowReader& reader)
{
    // The decompression's own checks come before the picture is allocated.
    reader.Start();
    TBitmap picture;
    picture.SetSizeForOverwrite(reader.Width(), reader.Height());
    picture.SetFormat(reader.Format());
    constexpr int kRowsPerCall = 64;
    std::uint32_t* rows[kRowsPerCall];
    while (reader.NextRow() < reader.Height()) {
        const int first = reader.NextRow();
        const int count = std::min(kRowsPerCall, reader.Height() - first);
        for (int i = 0; i < count; ++i) rows[i] = picture.MutableRow(first + i);
        reader.ReadRows(rows, count);
    }
    return picture;
}

}  // namespace

TBitmap DecodeJpeg(const std::uint8_t* data, std::size_t size)
{
    JpegRowReader reader(data, size);
    return DecodeAll(reader);
}

TBitmap ReadJpeg(const InputFile& file)
{
    JpegRowReader reader(file);
    return DecodeAll(reader);
}

TBitmap ReadJpegFile(const std::string& path)
{
    const InputFile file(path);
    return ReadJpeg(file);
}

}  // namespace zorvel

namespace zorvel {

namespace {

// Decodes every row into the plane, one byte a pixel; CMYK through the row
// buffer StartProtected made.
int ReadBrightnessProtected(DecoderState* s, std::uint8_t* plane)
{
    if (setjmp(s->err.jump)) return s->err.pub.msg_code;
    jpeg_decompress_struct* cinfo = &s->cinfo;
    const JDIMENSION width = cinfo->output_width;
    while (cinfo->output_scanline < cinfo->output_height) {
        std::uint8_t* out = plane + static_cast<std::size_t>(cinfo->output_scanline) * width;
        if (s->output == Output::Gray) {
            JSAMPROW row = out;
            jpeg_read_scanlines(cinfo, &row, 1);
        } else if (jpeg_read_scanlines(cinfo, s->buffer, 1) == 1) {
            const JSAMPLE* in = s->buffer[0];
            for (JDIMENSION x = 0; x < width; ++x, in += 4) {
                const std::uint32_t p = CmykToPixel(in[0], in[1], in[2], in[3]);
                out[x] = static_cast<std::uint8_t>(
                    (19595 * (p >> 16) + 38470 * ((p >> 8) & 0xFF) + 7471 * (p & 0xFF) + 32768) >> 16);
            }
        }
    }
    jpeg_finish_decompress(cinfo);
    return 0;
}

}  // namespace

GrayPicture ReadJpegBrightness(const InputFile& file, int scale)
{
    return ReadJpegBrightness(file, [scale](int, int) { return scale; });
}

GrayPicture ReadJpegBrightness(const InputFile& file, const std::function<int(int width, int height)>& scaleFor)
{
    ScopedDecoder s;
    s.source.file = &file;
    auto fail = [&s, &file](int code) {
        if (s.source.readError != 0) file.FailRead(s.source.readError);
        if (s.scans.exceeded)
            throw PlatformError("JPEG picture has too many scans (more than " + std::to_string(kMaxJpegScans) + ")");
        if (code == JERR_NO_BACKING_STORE)
            throw PlatformError("JPEG picture too large: " + std::to_string(s.cinfo.image_width) + " x " +
                                std::to_string(s.cinfo.image_height) + " pixels in several scans need more than " +
                                std::to_string(kJpegWorkingMemory >> 20) + " MiB to decode");
        ThrowJpegError(s, code);
    };
    if (const int code = ReadHeaderProtected(&s, nullptr, 0)) fail(code);
    jpeg_decompress_struct& cinfo = s.cinfo;
    const std::int64_t pixelCount = std::int64_t{cinfo.image_width} * cinfo.image_height;
    if (pixelCount > kMaxPicturePixels)
        throw PlatformError("JPEG picture too large: " + std::to_string(cinfo.image_width) + " x " +
                            std::to_string(cinfo.image_height) + " pixels (at most " +
                            std::to_string(kMaxPicturePixels) + ")");
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        cinfo.out_color_space = JCS_CMYK;
        s.output = Output::Cmyk;
    } else {
        cinfo.out_color_space = JCS_GRAYSCALE;
        s.output = Output::Gray;
    }
    const int scale = scaleFor(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(scale == 2 || scale == 4 || scale == 8 ? scale : 1);
    cinfo.mem->max_memory_to_use = static_cast<long>(kJpegWorkingMemory);
    GrayPicture picture;
    if (const int code = StartProtected(&s)) fail(code);
    picture.width = static_cast<int>(cinfo.output_width);
    picture.height = static_cast<int>(cinfo.output_height);
    picture.values.resize(static_cast<std::size_t>(picture.width) * picture.height);
    if (const int code = ReadBrightnessProtected(&s, picture.values.data())) fail(code);
    return picture;
}

}  // namespace zorvel

namespace zorvel::formats {

namespace {

// A JPEG's rows, from its bytes in memory or from its file.
class JpegRows : public RowSource {
public:
    JpegRows(SharedBytes bytes, std::int64_t workingMemory)
        : bytes_(std::move(bytes)), reader_(bytes_->Data(), bytes_->Size(), workingMemory)
    {
    }
    JpegRows(std::shared_ptr<const InputFile> file, std::int64_t workingMemory)
        : file_(std::move(file)), reader_(*file_, workingMemory)
    {
    }
    int Width() const override { return reader_.Width(); }
    int Height() const override { return reader_.Height(); }
    void ReadRows(std::uint32_t* const* rows, int count) override { reader_.ReadRows(rows, count); }

private:
    SharedBytes bytes_;
    std::shared_ptr<const InputFile> file_;
    JpegRowReader reader_;
};

}  // namespace

std::unique_ptr<RowSource> OpenJpegRows(SharedBytes bytes, std::int64_t workingMemory)
{
    return std::make_unique<JpegRows>(std::move(bytes), workingMemory);
}

std::unique_ptr<RowSource> OpenJpegRows(std::shared_ptr<const InputFile> file, std::int64_t workingMemory)
{
    return std::make_unique<JpegRows>(std::move(file), workingMemory);
}

ReadingFacts JpegReadingFacts(const InputFile& file, std::int64_t workingMemory)
{
    const JpegRowReader reader(file, workingMemory);
    return ReadingFacts{reader.Width(), reader.Height(), reader.HeldBytes()};
}

}  // namespace zorvel::formats
