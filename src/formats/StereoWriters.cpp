#include "formats/StereoWriters.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "formats/ByteOrder.h"
#include "formats/JpegWriter.h"
#include "formats/StereoFiles.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::formats {

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}
// A TIFF directory entry, big-endian: tag, type, count, value or offset.
void PutEntry(std::vector<std::uint8_t>& out, unsigned tag, unsigned type, std::uint32_t count, std::uint32_t value)
{
    Put16(out, tag);
    Put16(out, type);
    Put32(out, count);
    Put32(out, value);
}

constexpr unsigned kLong = 4, kUndefined = 7, kRational = 5, kSignedRational = 10;
// "0100" as the 4 bytes of an UNDEFINED value held in the entry itself.
constexpr std::uint32_t kMpfVersion = 0x30313030;
// DC-007's flag of the representative picture.
constexpr std::uint32_t kMpfRepresentative = 0x20000000;
// The value of ConvergenceAngle and BaselineLength when they are not known.
constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

// The MP attribute directory of view `number` (1 or 2) at offset `at` of
// the MP header, with its values after it: the individual number, the base
// viewpoint (the left view), the convergence angle and baseline (unknown).
void PutAttributes(std::vector<std::uint8_t>& out, std::uint32_t at, std::uint32_t number)
{
    constexpr unsigned kEntries = 5;
    const std::uint32_t values = at + 2 + kEntries * 12 + 4;
    Put16(out, kEntries);
    PutEntry(out, 0xB000, kUndefined, 4, kMpfVersion);
    PutEntry(out, 0xB101, kLong, 1, number);  // MPIndividualNum
    PutEntry(out, 0xB204, kLong, 1, 1);       // BaseViewpointNum
    PutEntry(out, 0xB205, kSignedRational, 1, values);
    PutEntry(out, 0xB206, kRational, 1, values + 8);
    Put32(out, 0);  // no next directory
    for (int i = 0; i < 4; ++i) Put32(out, kUnknown);
}

// The APP2 "MPF" payload of the first picture: the MP header, the index
// directory (version, two images, their entries) and view 1's attributes.
std::vector<std::uint8_t> IndexSegment(std::uint32_t firstSize, std::uint32_t secondSize, std::uint32_t secondOffset)
{
    std::vector<std::uint8_t> out = {'M', 'P', 'F', 0, 'M', 'M', 0, 0x2A};
    Put32(out, 8);  // the index directory follows the header
    constexpr unsigned kEntries = 3;
    const std::uint32_t entriesAt = 8 + 2 + kEntries * 12 + 4;
    const std::uint32_t attributesAt = entriesAt + 32;
    Put16(out, kEntries);
    PutEntry(out, 0xB000, kUndefined, 4, kMpfVersion);
    PutEntry(out, 0xB001, kLong, 1, 2);             // NumberOfImages
    PutEntry(out, 0xB002, kUndefined, 32, entriesAt);  // MPEntry
    Put32(out, attributesAt);
    // Each entry: attribute, size, offset (0 for the first picture), two
    // dependent pictures (none).
    Put32(out, kMpfRepresentative | kMpfDisparity);
    Put32(out, firstSize);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, kMpfDisparity);
    Put32(out, secondSize);
    Put32(out, secondOffset);
    Put32(out, 0);
    PutAttributes(out, attributesAt, 1);
    return out;
}

// The APP2 "MPF" payload of the second picture: its attributes alone.
std::vector<std::uint8_t> AttributeSegment()
{
    std::vector<std::uint8_t> out = {'M', 'P', 'F', 0, 'M', 'M', 0, 0x2A};
    Put32(out, 8);
    PutAttributes(out, 8, 2);
    return out;
}

void PutSegment(std::vector<std::uint8_t>& out, std::uint8_t marker, const std::vector<std::uint8_t>& payload)
{
    out.push_back(0xFF);
    out.push_back(marker);
    Put16(out, static_cast<unsigned>(payload.size() + 2));
    out.insert(out.end(), payload.begin(), payload.end());
}

}  // namespace

bool FrameRows::PutRows(int firstRow, const TBitmap& band)
{
    const int count = band.Height();
    if (count == 0) return true;
    if (firstRow < 0 || band.Width() != width_ ||
        std::int64_t{firstRow} + count > std::int64_t{frameHeight_} * static_cast<std::int64_t>(frames_.size())) {
        // Handed on, so that the frame's writer reports it.
        return frames_.front()->PutRows(-1, band);
    }
    const int frame = firstRow / frameHeight_;
    const int within = firstRow % frameHeight_;
    if (within + count <= frameHeight_) return frames_[static_cast<std::size_t>(frame)]->PutRows(within, band);
    bool written = true;
    for (int done = 0; done < count;) {
        const int y = firstRow + done;
        const int n = std::min(count - done, frameHeight_ - y % frameHeight_);
        TBitmap part;
        part.SetSizeForOverwrite(width_, n);
        for (int i = 0; i < n; ++i) std::copy_n(band.Row(done + i), width_, part.MutableRow(i));
        written = frames_[static_cast<std::size_t>(y / frameHeight_)]->PutRows(y % frameHeight_, part) && written;
        done += n;
    }
    return written;
}

std::vector<std::uint8_t> ExifSegmentOf(const std::uint8_t* data, std::size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return {};
    std::size_t at = 2;
    while (at + 4 <= size && data[at] == 0xFF) {
        const std::uint8_t marker = data[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;
        const std::size_t length = Be16(data + at + 2);
        if (length < 2 || length > size - at - 2) break;
        const std::uint8_t* payload = data + at + 4;
        if (marker == 0xE1 && length - 2 >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0)
            return std::vector<std::uint8_t>(payload, payload + (length - 2));
        at += 2 + length;
    }
    return {};
}

void WriteJps(const std::string& path, int width, int height, const WriteOptions& options,
              const std::function<void(RowSink&)>& produce)
{
    // "_JPSJPS_", the descriptor block's length (4), the descriptor most
    // significant byte first: separation 0, flags (bit 0 half height, bit 1
    // half width, bit 2 left view first), layout (2 side by side, 3 over and
    // under), media type 1 (stereo); then an empty comment.
    std::vector<std::uint8_t> payload = {'_', 'J', 'P', 'S', 'J', 'P', 'S', '_', 0, 4};
    std::uint8_t flags = options.jpsLeftFirst ? 4 : 0;
    if (options.jpsHalf) flags |= options.jpsOverUnder ? 1 : 2;
    payload.insert(payload.end(), {0, flags, static_cast<std::uint8_t>(options.jpsOverUnder ? 3 : 2), 1, 0, 0});
    JpegExtras extras;
    extras.segments.push_back(JpegSegment{0xE3, std::move(payload)});
    WriteJpegWith(path, width, height, options, extras, produce);
}

void WriteMpo(const std::string& path, int width, int height, const WriteOptions& options,
              const std::function<void(RowSink&)>& produce)
{
    if (options.frames != 2 || height % 2 != 0)
        throw PlatformError("Cannot write file \"" + path + "\". An MPO holds two views.");
    const int viewHeight = height / 2;
    // Plain JPEGs without JFIF header: the Exif and MPF segments go first.
    JpegExtras plain;
    plain.jfif = false;
    JpegEncoder left(path, width, viewHeight, options, plain);
    JpegEncoder right(path, width, viewHeight, options, plain);
    FrameRows frames({&left, &right}, width, viewHeight);
    produce(frames);
    const std::vector<std::uint8_t> first = left.Finish();
    const std::vector<std::uint8_t> second = right.Finish();

    std::vector<std::uint8_t> head = {0xFF, 0xD8};
    if (!options.exif.empty()) {
        if (options.exif.size() > 0xFFFF - 2) throw PlatformError("Cannot write file \"" + path + "\". The Exif data is too large.");
        PutSegment(head, 0xE1, options.exif);
    }
    // The MP header lies after the APP2 marker, its length and "MPF\0".
    const std::size_t headerAt = head.size() + 8;
    const std::size_t indexBytes = IndexSegment(0, 0, 0).size();
    const std::size_t firstSize = head.size() + 4 + indexBytes + (first.size() - 2);
    std::vector<std::uint8_t> secondHead = {0xFF, 0xD8};
    PutSegment(secondHead, 0xE2, AttributeSegment());
    const std::size_t secondSize = secondHead.size() + (second.size() - 2);
    if (firstSize + secondSize > 0xFFFFFFFFu) throw PlatformError("Cannot write file \"" + path + "\". The picture is too large.");
    PutSegment(head, 0xE2,
               IndexSegment(static_cast<std::uint32_t>(firstSize), static_cast<std::uint32_t>(secondSize),
                            static_cast<std::uint32_t>(firstSize - headerAt)));
    ReplaceFileStreamed(path, [&](FileSink& sink) {
        sink.Write(head.data(), head.size()) && sink.Write(first.data() + 2, first.size() - 2) &&
            sink.Write(secondHead.data(), secondHead.size()) && sink.Write(second.data() + 2, second.size() - 2);
    });
}

}  // namespace zorvel::formats
