#include "formats/StereoFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "formats/ByteOrder.h"
#include "formats/JpegDecoder.h"
#include "formats/PictureFormats.h"
#include "platform/AsciiLower.h"
#include "platform/Bitmap.h"
#include "platform/Error.h"

namespace zorvel::formats {

namespace {

// The layouts' names, as --layout takes them.
struct LayoutNameEntry {
    StereoLayout layout;
    const char* name;
};
constexpr LayoutNameEntry kLayoutNames[] = {
    {StereoLayout::SideBySide, "sbs"},
    {StereoLayout::Cross, "cross"},
    {StereoLayout::OverUnder, "over-under"},
    {StereoLayout::UnderOver, "under-over"},
};

}  // namespace

std::optional<StereoLayout> StereoLayoutNamed(const std::string& name)
{
    for (const LayoutNameEntry& entry : kLayoutNames)
        if (name == entry.name) return entry.layout;
    return std::nullopt;
}

std::string StereoLayoutName(StereoLayout layout)
{
    for (const LayoutNameEntry& entry : kLayoutNames)
        if (layout == entry.layout) return entry.name;
    return "";
}

namespace {

// Calls visit(marker, payload, payloadSize) for each marker segment of the
// JPEG in data up to its first scan; stops early when visit returns false.
// Bytes that do not make a segment end the walk.
void ForEachSegment(const std::uint8_t* data, std::size_t size,
                    const std::function<bool(std::uint8_t, const std::uint8_t*, std::size_t)>& visit)
{
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return;
    std::size_t at = 2;
    while (at + 1 < size) {
        if (data[at] != 0xFF) return;
        while (at < size && data[at] == 0xFF) ++at;  // fill bytes
        if (at >= size) return;
        const std::uint8_t marker = data[at++];
        if (marker == 0xD9 || marker == 0xDA) return;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
        if (at + 2 > size) return;
        const std::size_t length = Be16(data + at);
        if (length < 2 || length > size - at) return;
        if (!visit(marker, data + at + 2, length - 2)) return;
        at += length;
    }
}

[[noreturn]] void BadIndex(const std::string& why) { throw PlatformError("MPO index is not valid: " + why); }

bool Contains(const std::uint8_t* data, std::size_t size, const char* text, bool anyCase)
{
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i + n <= size; ++i) {
        std::size_t k = 0;
        while (k < n && (anyCase ? AsciiLower(static_cast<char>(data[i + k])) == AsciiLower(text[k])
                                 : data[i + k] == static_cast<unsigned char>(text[k])))
            ++k;
        if (k == n) return true;
    }
    return false;
}

// An HDR gain map is marked in its own XMP: Adobe's and Google's hdrgm
// namespace, or Apple's HDRGainMap auxiliary image.
bool IsGainMap(const std::uint8_t* jpeg, std::size_t size)
{
    bool found = false;
    ForEachSegment(jpeg, size, [&](std::uint8_t marker, const std::uint8_t* p, std::size_t n) {
        if (marker == 0xE1 && (Contains(p, n, "hdrgm:", false) || Contains(p, n, "hdrgainmap", true))) found = true;
        return !found;
    });
    return found;
}

// A JPEG picture inside a larger file.
class JpegViewRows : public RowSource {
public:
    JpegViewRows(SharedBytes bytes, std::size_t offset, std::size_t size, std::int64_t workingMemory)
        : bytes_(std::move(bytes)), reader_(bytes_->Data() + offset, size, workingMemory)
    {
    }
    int Width() const override { return reader_.Width(); }
    int Height() const override { return reader_.Height(); }
    void ReadRows(std::uint32_t* const* rows, int count) override { reader_.ReadRows(rows, count); }

private:
    SharedBytes bytes_;
    JpegRowReader reader_;
};

// Doubles a row of n pixels: each pixel becomes two, 3/4 of it and 1/4 of
// its neighbour on that side (linear interpolation between pixel centres).
inline std::uint32_t Blend(std::uint32_t near, std::uint32_t far)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const std::uint32_t a = (near >> shift) & 0xFF, b = (far >> shift) & 0xFF;
        out |= ((3 * a + b + 2) >> 2) << shift;
    }
    return out;
}

// One view cut out of a picture, stretched when asked: the pixels
// x ... x + width - 1 of its rows y ... y + height - 1, read from a source of
// its own. A source read by rows is read in order, a few rows at a time; one
// read in pieces (a bitmap) gives this view's part of any row.
class ViewRows : public RowSource {
public:
    ViewRows(std::unique_ptr<RowSource> source, int x, int y, int width, int height, bool stretchX, bool stretchY)
        : source_(std::move(source)), x_(x), y_(y), width_(width), height_(height), stretchX_(stretchX),
          stretchY_(stretchY), above_(static_cast<std::size_t>(Width())), below_(static_cast<std::size_t>(Width()))
    {
        if (!source_->ReadsPieces()) {
            // Whole source rows, as many as fit in a mebibyte, and at least
            // two: a stretched row blends a row with the one before it.
            const std::int64_t rowBytes = std::int64_t{source_->Width()} * 4;
            kept_ = static_cast<int>(std::clamp<std::int64_t>((std::int64_t{1} << 20) / rowBytes, 2, 16));
            held_.resize(static_cast<std::size_t>(kept_) * static_cast<std::size_t>(source_->Width()));
        }
    }
    int Width() const override { return stretchX_ ? 2 * width_ : width_; }
    int Height() const override { return stretchY_ ? 2 * height_ : height_; }
    void ReadRows(std::uint32_t* const* rows, int count) override
    {
        for (int i = 0; i < count; ++i, ++next_) MakeRow(next_, 0, Width(), rows[i]);
    }
    // A source read in pieces has checked its rows: they hold no errors.
    void SkipRows(int count) override
    {
        if (source_->ReadsPieces())
            next_ += count;
        else
            RowSource::SkipRows(count);
    }
    bool ReadsPieces() const override { return source_->ReadsPieces(); }
    void ReadPiece(int y, int x, int columns, std::uint32_t* out) override { MakeRow(y, x, columns, out); }

private:
    // Pixels x ... x + columns - 1 of the view's row y.
    void MakeRow(int y, int x, int columns, std::uint32_t* out)
    {
        if (!stretchY_) return StretchedRow(y, x, columns, out, 0);
        const int row = y / 2;
        const int neighbour = std::clamp(y % 2 ? row + 1 : row - 1, 0, height_ - 1);
        StretchedRow(row, x, columns, above_.data(), 0);
        StretchedRow(neighbour, x, columns, below_.data(), 1);
        for (int i = 0; i < columns; ++i)
            out[i] = Blend(above_[static_cast<std::size_t>(i)], below_[static_cast<std::size_t>(i)]);
    }

    // Pixels x ... x + columns - 1 of source row `row` of the view,
    // stretched across when asked; slot keeps a piece apart from the other.
    void StretchedRow(int row, int x, int columns, std::uint32_t* out, int slot)
    {
        if (!stretchX_) {
            const std::uint32_t* in = Pixels(row, x, x + columns, slot);
            std::copy(in, in + columns, out);
            return;
        }
        // Output pixel c is source pixel c / 2 blended with a neighbour.
        const int low = std::max(x / 2 - 1, 0);
        const int high = std::min((x + columns - 1) / 2 + 2, width_);
        const std::uint32_t* in = Pixels(row, low, high, slot);
        for (int c = x; c < x + columns; ++c) {
            const int s = c / 2;
            const int other = c % 2 ? std::min(s + 1, width_ - 1) : std::max(s - 1, 0);
            out[c - x] = Blend(in[s - low], in[other - low]);
        }
    }

    // Source pixels low ... high - 1 of the view's row `row`, valid until
    // the next call for the same slot.
    const std::uint32_t* Pixels(int row, int low, int high, int slot)
    {
        if (source_->ReadsPieces()) {
            // The source's pieces start at multiples of 8 pixels.
            const int start = x_ + low;
            const int aligned = start / 8 * 8;
            std::vector<std::uint32_t>& piece = pieces_[slot];
            piece.resize(static_cast<std::size_t>(x_ + high - aligned));
            source_->ReadPiece(y_ + row, aligned, x_ + high - aligned, piece.data());
            return piece.data() + (start - aligned);
        }
        if (row < first_) throw PlatformError("rows read out of order");
        if (row >= first_ + count_) Fetch(row);
        return held_.data() + static_cast<std::size_t>(row - first_) * static_cast<std::size_t>(source_->Width()) +
               x_ + low;
    }

    // Reads on until `row` is held, keeping the last row held so far.
    void Fetch(int row)
    {
        const auto rowWords = static_cast<std::size_t>(source_->Width());
        if (read_ == 0 && y_ > 0) source_->SkipRows(y_);
        std::uint32_t* rows[16];
        while (first_ + count_ <= row) {
            int keep = 0;
            if (count_ > 0) {
                // The last row held moves to the front.
                std::copy_n(held_.data() + static_cast<std::size_t>(count_ - 1) * rowWords, rowWords, held_.data());
                keep = 1;
                first_ += count_ - 1;
            }
            const int n = std::min(kept_ - keep, height_ - read_);
            if (n <= 0) throw PlatformError("rows read past the end of the picture");
            for (int i = 0; i < n; ++i) rows[i] = held_.data() + static_cast<std::size_t>(keep + i) * rowWords;
            source_->ReadRows(rows, n);
            read_ += n;
            count_ = keep + n;
        }
    }

    std::unique_ptr<RowSource> source_;
    int x_, y_, width_, height_;
    bool stretchX_, stretchY_;
    std::vector<std::uint32_t> above_, below_;
    std::vector<std::uint32_t> pieces_[2];
    // Source rows first_ ... first_ + count_ - 1 of the view, kept_ at most.
    std::vector<std::uint32_t> held_;
    int kept_ = 0;
    int first_ = 0;
    int count_ = 0;
    int read_ = 0;  // the view's rows read from the source so far
    int next_ = 0;
};

StereoViews CutFrom(const PictureOpener& open, StereoLayout layout, bool halfWidth, bool halfHeight)
{
    std::unique_ptr<RowSource> firstSource = open();
    const bool sideBySide = layout == StereoLayout::SideBySide || layout == StereoLayout::Cross;
    const int width = sideBySide ? firstSource->Width() / 2 : firstSource->Width();
    const int height = sideBySide ? firstSource->Height() : firstSource->Height() / 2;
    if (width == 0 || height == 0) {
        // Read it anyway, so that a broken file reports its own error.
        firstSource->SkipRows(firstSource->Height());
        throw PlatformError(kOnePictureMessage);
    }
    std::unique_ptr<RowSource> secondSource = open();
    // The first view is the one on the left or on top.
    const bool leftFirst = layout == StereoLayout::SideBySide || layout == StereoLayout::OverUnder;
    const int dx = sideBySide ? width : 0;
    const int dy = sideBySide ? 0 : height;
    auto first = std::make_unique<ViewRows>(std::move(firstSource), 0, 0, width, height, halfWidth, halfHeight);
    auto second = std::make_unique<ViewRows>(std::move(secondSource), dx, dy, width, height, halfWidth, halfHeight);
    StereoViews views;
    views.left = leftFirst ? std::move(first) : std::move(second);
    views.right = leftFirst ? std::move(second) : std::move(first);
    return views;
}

StereoViews Cut(const SharedBytes& bytes, StereoLayout layout, bool halfWidth, bool halfHeight,
                std::int64_t jpegWorkingMemory)
{
    return CutFrom([&] { return OpenPictureRows(bytes, jpegWorkingMemory); }, layout, halfWidth, halfHeight);
}

}  // namespace

std::vector<MpfImage> ReadMpfIndex(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* segment = nullptr;
    std::size_t segmentSize = 0;
    ForEachSegment(data, size, [&](std::uint8_t marker, const std::uint8_t* p, std::size_t n) {
        if (marker != 0xE2 || n < 4 || std::memcmp(p, "MPF\0", 4) != 0) return true;
        segment = p + 4;
        segmentSize = n - 4;
        return false;
    });
    if (!segment) return {};
    // Offsets in the index count from the MP header: the TIFF header after "MPF\0".
    const auto base = static_cast<std::size_t>(segment - data);
    if (segmentSize < 8) BadIndex("its header is cut short");
    bool big;
    if (std::memcmp(segment, "II\x2A\0", 4) == 0)
        big = false;
    else if (std::memcmp(segment, "MM\0\x2A", 4) == 0)
        big = true;
    else
        BadIndex("unknown byte order");
    OrderedBytes mp(segment, segmentSize, big);
    const std::uint32_t ifd = mp.U32(4);
    const std::uint16_t entries = mp.U16(ifd);
    if (!mp.ok() || !mp.Has(std::size_t{ifd} + 2, std::size_t{entries} * 12)) BadIndex("the index directory is cut short");
    std::uint32_t count = 0, entryBytes = 0, entryAt = 0;
    bool haveCount = false, haveEntries = false;
    for (std::uint16_t i = 0; i < entries; ++i) {
        const std::size_t e = std::size_t{ifd} + 2 + std::size_t{i} * 12;
        const std::uint16_t tag = mp.U16(e);
        if (tag == 0xB001) {
            count = mp.U32(e + 8);
            haveCount = true;
        } else if (tag == 0xB002) {
            entryBytes = mp.U32(e + 4);
            entryAt = mp.U32(e + 8);
            haveEntries = true;
        }
    }
    if (!haveCount || !haveEntries) BadIndex("no number of images or no entries");
    if (count == 0 || count > kMaxMpfImages)
        BadIndex(std::to_string(count) + " images (at most " + std::to_string(kMaxMpfImages) + ")");
    if (entryBytes != count * 16 || !mp.Has(entryAt, entryBytes)) BadIndex("the entries do not fit the segment");

    std::vector<MpfImage> images;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = std::size_t{entryAt} + std::size_t{i} * 16;
        MpfImage image{};
        image.attribute = mp.U32(e);
        image.size = mp.U32(e + 4);
        const std::uint32_t offset = mp.U32(e + 8);
        // The first picture is the file's own start; the others count from the MP header.
        image.offset = i == 0 ? 0 : base + offset;
        if (i > 0 && offset == 0) BadIndex("image " + std::to_string(i + 1) + " has no offset");
        if (image.offset > size || image.size > size - image.offset || image.size < 2)
            BadIndex("image " + std::to_string(i + 1) + " lies past the end of the file");
        if (data[image.offset] != 0xFF || data[image.offset + 1] != 0xD8)
            BadIndex("image " + std::to_string(i + 1) + " is not a JPEG");
        images.push_back(image);
    }
    std::vector<MpfImage> sorted = images;
    std::sort(sorted.begin(), sorted.end(), [](const MpfImage& a, const MpfImage& b) { return a.offset < b.offset; });
    for (std::size_t i = 1; i < sorted.size(); ++i)
        if (sorted[i].offset < sorted[i - 1].offset + sorted[i - 1].size) BadIndex("images overlap");
    return images;
}

std::optional<JpsDescriptor> ReadJpsDescriptor(const std::uint8_t* data, std::size_t size)
{
    std::optional<JpsDescriptor> found;
    ForEachSegment(data, size, [&](std::uint8_t marker, const std::uint8_t* p, std::size_t n) {
        if (marker != 0xE3 || n < 8 || std::memcmp(p, "_JPSJPS_", 8) != 0) return true;
        // A 16-bit length, then the 32-bit descriptor, most significant byte
        // first: separation, flags, layout, media type.
        if (n < 10 || Be16(p + 8) < 4 || n < 14) throw PlatformError("JPS descriptor is not valid");
        const std::uint8_t flags = p[11], layout = p[12], media = p[13];
        JpsDescriptor d;
        d.stereo = media == 1;
        d.halfHeight = flags & 1;
        d.halfWidth = flags & 2;
        const bool leftFirst = flags & 4;
        if (layout == 2)
            d.layout = leftFirst ? StereoLayout::SideBySide : StereoLayout::Cross;
        else if (layout == 3)
            d.layout = leftFirst ? StereoLayout::OverUnder : StereoLayout::UnderOver;
        else
            d.layout = StereoLayout::None;  // interleaved or anaglyph
        found = d;
        return false;
    });
    return found;
}

std::optional<int> FujifilmParallax(const std::uint8_t* jpeg, std::size_t size, int width)
{
    std::optional<int> dx;
    ForEachSegment(jpeg, size, [&](std::uint8_t marker, const std::uint8_t* p, std::size_t n) {
        if (marker != 0xE1 || n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0) return true;
        const std::uint8_t* tiff = p + 6;
        const std::size_t tiffSize = n - 6;
        const bool big = tiff[0] == 'M';
        OrderedBytes exif(tiff, tiffSize, big);
        // Finds a tag in the directory at `at`: the offset of its entry, or 0.
        const auto find = [](OrderedBytes& bytes, std::size_t at, std::uint16_t tag) -> std::size_t {
            const std::uint16_t entries = bytes.U16(at);
            for (std::uint16_t i = 0; i < entries && bytes.ok(); ++i)
                if (bytes.U16(at + 2 + std::size_t{i} * 12) == tag) return at + 2 + std::size_t{i} * 12;
            return 0;
        };
        const std::size_t exifIfdEntry = find(exif, exif.U32(4), 0x8769);
        if (!exifIfdEntry) return false;
        const std::size_t noteEntry = find(exif, exif.U32(exifIfdEntry + 8), 0x927C);
        if (!noteEntry) return false;
        const std::uint32_t noteSize = exif.U32(noteEntry + 4);
        const std::uint32_t noteAt = exif.U32(noteEntry + 8);
        if (!exif.ok() || !exif.Has(noteAt, noteSize) || noteSize < 12 || std::memcmp(tiff + noteAt, "FUJIFILM", 8) != 0)
            return false;
        // Fujifilm's maker note: little-endian, offsets from its own start.
        OrderedBytes note(tiff + noteAt, noteSize, false);
        const std::size_t entry = find(note, note.U32(8), 0xB211);
        if (!entry || note.U16(entry + 2) != 10 || note.U32(entry + 4) != 1) return false;
        const std::uint32_t valueAt = note.U32(entry + 8);
        const auto numerator = static_cast<std::int32_t>(note.U32(valueAt));
        const auto denominator = static_cast<std::int32_t>(note.U32(valueAt + 4));
        if (!note.ok() || denominator == 0) return false;
        // The parallax is a percentage of the picture's width (as the sView
        // stereo viewer reads it); offsets beyond the picture are not kept.
        const double pixels = static_cast<double>(numerator) / denominator * width / 100.0;
        if (std::isfinite(pixels) && std::fabs(pixels) <= width) dx = static_cast<int>(std::lround(pixels));
        return false;
    });
    return dx;
}

StereoViews OpenStereoViews(SharedBytes bytes, const StereoOptions& options)
{
    const std::uint8_t* data = bytes->Data();
    const std::size_t size = bytes->Size();
    if (options.layout != StereoLayout::None) {
        const bool sideBySide = options.layout == StereoLayout::SideBySide || options.layout == StereoLayout::Cross;
        return Cut(bytes, options.layout, options.half && sideBySide, options.half && !sideBySide,
                   options.jpegWorkingMemory);
    }

    const std::vector<MpfImage> images = ReadMpfIndex(data, size);
    if (!images.empty()) {
        const MpfImage* right = nullptr;
        for (std::size_t i = 1; i < images.size() && !right; ++i) {
            const std::uint32_t type = images[i].attribute & kMpfTypeMask;
            if (type == kMpfLargeThumbnailVga || type == kMpfLargeThumbnailFullHd) continue;
            if (IsGainMap(data + images[i].offset, images[i].size)) continue;
            right = &images[i];
        }
        if (!right) throw PlatformError(kOnePictureMessage);
        StereoViews views;
        views.left = std::make_unique<JpegViewRows>(bytes, images[0].offset, images[0].size, options.jpegWorkingMemory);
        views.right = std::make_unique<JpegViewRows>(bytes, right->offset, right->size, options.jpegWorkingMemory);
        views.dx = FujifilmParallax(data + right->offset, right->size, views.right->Width());
        return views;
    }

    if (const std::optional<JpsDescriptor> jps = ReadJpsDescriptor(data, size)) {
        if (!jps->stereo || jps->layout == StereoLayout::None) throw PlatformError(kOnePictureMessage);
        const bool sideBySide = jps->layout == StereoLayout::SideBySide || jps->layout == StereoLayout::Cross;
        return Cut(bytes, jps->layout, jps->halfWidth || (options.half && sideBySide),
                   jps->halfHeight || (options.half && !sideBySide), options.jpegWorkingMemory);
    }
    // A JPS without a descriptor: side by side, right view first.
    if (options.jpsName) return Cut(bytes, StereoLayout::Cross, options.half, false, options.jpegWorkingMemory);
    // Read it anyway, so that a broken file reports its own error.
    OpenPictureRows(bytes, options.jpegWorkingMemory);
    throw PlatformError(kOnePictureMessage);
}

StereoViews CutStereoPicture(const PictureOpener& open, StereoLayout layout, bool half)
{
    const bool sideBySide = layout == StereoLayout::SideBySide || layout == StereoLayout::Cross;
    return CutFrom(open, layout, half && sideBySide, half && !sideBySide);
}

}  // namespace zorvel::formats
