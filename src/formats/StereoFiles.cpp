#include "formats/StereoFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "formats/ByteOrder.h"
#include "formats/PictureFormats.h"
#include "platform/Bitmap.h"
#include "platform/Error.h"
#include "platform/JpegDecoder.h"
#include "platform/PictureFormats.h"

namespace zorvel::formats {

std::optional<StereoLayout> StereoLayoutNamed(const std::string& name)
{
    if (name == "sbs") return StereoLayout::SideBySide;
    if (name == "cross") return StereoLayout::Cross;
    if (name == "over-under") return StereoLayout::OverUnder;
    if (name == "under-over") return StereoLayout::UnderOver;
    return std::nullopt;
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
    JpegViewRows(SharedBytes bytes, std::size_t offset, std::size_t size)
        : bytes_(std::move(bytes)), reader_(bytes_->Data() + offset, size)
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

// One view cut out of a whole decoded picture, stretched when asked.
class ViewRows : public RowSource {
public:
    ViewRows(std::shared_ptr<const TBitmap> whole, int x, int y, int width, int height, bool stretchX, bool stretchY)
        : whole_(std::move(whole)), x_(x), y_(y), width_(width), height_(height), stretchX_(stretchX),
          stretchY_(stretchY), above_(static_cast<std::size_t>(Width())), below_(static_cast<std::size_t>(Width()))
    {
    }
    int Width() const override { return stretchX_ ? 2 * width_ : width_; }
    int Height() const override { return stretchY_ ? 2 * height_ : height_; }
    void ReadRows(std::uint32_t* const* rows, int count) override
    {
        for (int i = 0; i < count; ++i, ++next_) {
            if (!stretchY_) {
                SourceRow(next_, rows[i]);
                continue;
            }
            const int row = next_ / 2;
            const int neighbour = std::clamp(next_ % 2 ? row + 1 : row - 1, 0, height_ - 1);
            SourceRow(row, above_.data());
            SourceRow(neighbour, below_.data());
            for (int x = 0; x < Width(); ++x) rows[i][x] = Blend(above_[static_cast<std::size_t>(x)], below_[static_cast<std::size_t>(x)]);
        }
    }

private:
    void SourceRow(int row, std::uint32_t* out) const
    {
        const std::uint32_t* in = whole_->Row(y_ + row) + x_;
        if (!stretchX_) {
            std::copy(in, in + width_, out);
            return;
        }
        for (int x = 0; x < width_; ++x) {
            out[2 * x] = Blend(in[x], in[std::max(x - 1, 0)]);
            out[2 * x + 1] = Blend(in[x], in[std::min(x + 1, width_ - 1)]);
        }
    }

    std::shared_ptr<const TBitmap> whole_;
    int x_, y_, width_, height_;
    bool stretchX_, stretchY_;
    std::vector<std::uint32_t> above_, below_;
    int next_ = 0;
};

StereoViews Cut(const SharedBytes& bytes, StereoLayout layout, bool halfWidth, bool halfHeight)
{
    auto whole = std::make_shared<TBitmap>();
    {
        std::unique_ptr<RowSource> rows = OpenPictureRows(bytes);
        whole->SetSizeForOverwrite(rows->Width(), rows->Height());
        constexpr int kGroup = 16;
        std::uint32_t* group[kGroup];
        for (int y = 0; y < whole->Height(); y += kGroup) {
            const int n = std::min(kGroup, whole->Height() - y);
            for (int i = 0; i < n; ++i) group[i] = whole->MutableRow(y + i);
            rows->ReadRows(group, n);
        }
    }
    const bool sideBySide = layout == StereoLayout::SideBySide || layout == StereoLayout::Cross;
    const int width = sideBySide ? whole->Width() / 2 : whole->Width();
    const int height = sideBySide ? whole->Height() : whole->Height() / 2;
    if (width == 0 || height == 0) throw PlatformError(kOnePictureMessage);
    // The first view is the one on the left or on top.
    const bool leftFirst = layout == StereoLayout::SideBySide || layout == StereoLayout::OverUnder;
    const int dx = sideBySide ? width : 0;
    const int dy = sideBySide ? 0 : height;
    std::shared_ptr<const TBitmap> shared = whole;
    auto first = std::make_unique<ViewRows>(shared, 0, 0, width, height, halfWidth, halfHeight);
    auto second = std::make_unique<ViewRows>(shared, dx, dy, width, height, halfWidth, halfHeight);
    StereoViews views;
    views.left = leftFirst ? std::move(first) : std::move(second);
    views.right = leftFirst ? std::move(second) : std::move(first);
    return views;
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
        return Cut(bytes, options.layout, options.half && sideBySide, options.half && !sideBySide);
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
        views.left = std::make_unique<JpegViewRows>(bytes, images[0].offset, images[0].size);
        views.right = std::make_unique<JpegViewRows>(bytes, right->offset, right->size);
        views.dx = FujifilmParallax(data + right->offset, right->size, views.right->Width());
        return views;
    }

    if (const std::optional<JpsDescriptor> jps = ReadJpsDescriptor(data, size)) {
        if (!jps->stereo || jps->layout == StereoLayout::None) throw PlatformError(kOnePictureMessage);
        const bool sideBySide = jps->layout == StereoLayout::SideBySide || jps->layout == StereoLayout::Cross;
        return Cut(bytes, jps->layout, jps->halfWidth || (options.half && sideBySide),
                   jps->halfHeight || (options.half && !sideBySide));
    }
    // A JPS without a descriptor: side by side, right view first.
    if (options.jpsName) return Cut(bytes, StereoLayout::Cross, options.half, false);
    // Read it anyway, so that a broken file reports its own error.
    OpenPictureRows(bytes);
    throw PlatformError(kOnePictureMessage);
}

}  // namespace zorvel::formats
