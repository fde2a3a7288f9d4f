#pragma once

// Files holding both views, made byte by byte: marker segments, EXIF with a
// stale size and Fujifilm's parallax, XMP, MPO indexes in either byte order;
// and the pictures their views should give.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace zorvel::testing {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint32_t v, bool big)
{
    if (big) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    } else {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
}
inline void Put32(Bytes& b, std::uint32_t v, bool big)
{
    Put16(b, big ? v >> 16 : v & 0xFFFF, big);
    Put16(b, big ? v & 0xFFFF : v >> 16, big);
}

// A marker segment: FF, marker, length, payload.
inline Bytes Segment(std::uint8_t marker, const Bytes& payload)
{
    Bytes s{0xFF, marker};
    Put16(s, static_cast<std::uint32_t>(payload.size() + 2), true);
    s.insert(s.end(), payload.begin(), payload.end());
    return s;
}

// The JPEG with segments inserted right after its start marker.
inline Bytes WithSegments(const Bytes& jpeg, const Bytes& segments)
{
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), segments.begin(), segments.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// An EXIF segment claiming a stale picture size and, when asked, Fujifilm's
// parallax numerator / denominator in its maker note.
inline Bytes Exif(std::uint32_t staleWidth, std::uint32_t staleHeight, bool parallax, std::int32_t num = 0, std::int32_t den = 1)
{
    Bytes t = {'I', 'I', 42, 0};
    Put32(t, 8, false);
    Put16(t, 1, false);  // IFD0: the Exif directory
    Put16(t, 0x8769, false), Put16(t, 4, false), Put32(t, 1, false), Put32(t, 26, false);
    Put32(t, 0, false);
    Bytes note = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M'};
    Put32(note, 12, false);
    Put16(note, 1, false);
    Put16(note, 0xB211, false), Put16(note, 10, false), Put32(note, 1, false), Put32(note, 30, false);
    Put32(note, 0, false);
    Put32(note, static_cast<std::uint32_t>(num), false), Put32(note, static_cast<std::uint32_t>(den), false);
    const std::uint16_t entries = parallax ? 3 : 2;
    Put16(t, entries, false);  // at 26
    const std::uint32_t noteAt = 26 + 2 + 12 * entries + 4;
    if (parallax) Put16(t, 0x927C, false), Put16(t, 7, false), Put32(t, static_cast<std::uint32_t>(note.size()), false), Put32(t, noteAt, false);
    Put16(t, 0xA002, false), Put16(t, 4, false), Put32(t, 1, false), Put32(t, staleWidth, false);
    Put16(t, 0xA003, false), Put16(t, 4, false), Put32(t, 1, false), Put32(t, staleHeight, false);
    Put32(t, 0, false);
    if (parallax) t.insert(t.end(), note.begin(), note.end());
    Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), t.begin(), t.end());
    return Segment(0xE1, payload);
}

inline Bytes Xmp(const std::string& text)
{
    Bytes payload;
    const std::string ns = std::string("http://ns.adobe.com/xap/1.0/") + '\0' + text;
    payload.assign(ns.begin(), ns.end());
    return Segment(0xE1, payload);
}

struct MpEntry {
    std::uint32_t attribute;
    std::uint32_t size;
    std::uint32_t offset;
};

// An MPO of the pictures (JPEGs) with their MP attributes; edit may change
// the index entries and the count before they are written.
inline Bytes Mpo(const std::vector<Bytes>& pictures, const std::vector<std::uint32_t>& attributes, bool big,
          const std::function<void(std::vector<MpEntry>&, std::uint32_t&)>& edit = nullptr)
{
    const auto n = static_cast<std::uint32_t>(pictures.size());
    const std::uint32_t payloadSize = 4 + 8 + 2 + 36 + 4 + 16 * n;
    const std::uint32_t firstSize = static_cast<std::uint32_t>(2 + 4 + payloadSize + pictures[0].size() - 2);
    const std::uint32_t header = 2 + 4 + 4;  // SOI, FF E2 and length, "MPF\0"
    std::vector<MpEntry> entries;
    std::uint32_t at = firstSize;
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto size = i == 0 ? firstSize : static_cast<std::uint32_t>(pictures[i].size());
        entries.push_back({attributes[i], size, i == 0 ? 0 : at - header});
        if (i > 0) at += size;
    }
    std::uint32_t count = n;
    if (edit) edit(entries, count);
    Bytes p = {'M', 'P', 'F', 0};
    if (big)
        p.insert(p.end(), {'M', 'M', 0, 42});
    else
        p.insert(p.end(), {'I', 'I', 42, 0});
    Put32(p, 8, big);
    Put16(p, 3, big);
    Put16(p, 0xB000, big), Put16(p, 7, big), Put32(p, 4, big), p.insert(p.end(), {'0', '1', '0', '0'});
    Put16(p, 0xB001, big), Put16(p, 4, big), Put32(p, 1, big), Put32(p, count, big);
    Put16(p, 0xB002, big), Put16(p, 7, big), Put32(p, 16 * n, big), Put32(p, 50, big);
    Put32(p, 0, big);
    for (const MpEntry& e : entries) {
        Put32(p, e.attribute, big), Put32(p, e.size, big), Put32(p, e.offset, big);
        Put16(p, 0, big), Put16(p, 0, big);
    }
    Bytes file = WithSegments(pictures[0], Segment(0xE2, p));
    for (std::uint32_t i = 1; i < n; ++i) file.insert(file.end(), pictures[i].begin(), pictures[i].end());
    return file;
}

// The views at (x, y), w x h, of a picture.
inline TBitmap Crop(const TBitmap& picture, int x, int y, int w, int h)
{
    TBitmap out;
    out.SetSize(w, h);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) out.SetPixel(i, j, picture.Pixel(x + i, y + j));
    return out;
}

// Twice as wide: pixel x becomes 3/4 of itself and 1/4 of its neighbour on each side.
inline TBitmap DoubleWidth(const TBitmap& p)
{
    TBitmap out;
    out.SetSize(2 * p.Width(), p.Height());
    const auto mix = [](Color a, Color b) {
        return Color{static_cast<std::uint8_t>((3 * a.r + b.r + 2) / 4), static_cast<std::uint8_t>((3 * a.g + b.g + 2) / 4),
                     static_cast<std::uint8_t>((3 * a.b + b.b + 2) / 4)};
    };
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x) {
            out.SetPixel(2 * x, y, mix(p.Pixel(x, y), p.Pixel(std::max(x - 1, 0), y)));
            out.SetPixel(2 * x + 1, y, mix(p.Pixel(x, y), p.Pixel(std::min(x + 1, p.Width() - 1), y)));
        }
    return out;
}

inline TBitmap Transposed(const TBitmap& p)
{
    TBitmap out;
    out.SetSize(p.Height(), p.Width());
    for (int y = 0; y < p.Height(); ++y)
        for (int x = 0; x < p.Width(); ++x) out.SetPixel(y, x, p.Pixel(x, y));
    return out;
}

}  // namespace zorvel::testing
