#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvel::formats {

// Explicit byte-order reads and writes for the container parsers and writers.
inline std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }
inline std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

inline void PutBe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}
inline void PutLe16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutLe32(std::uint8_t* p, std::uint32_t v)
{
    PutLe16(p, v);
    PutLe16(p + 2, v >> 16);
}

// A TIFF-style reader of either byte order over a bounded range: every read
// is checked against the range, and a read outside it gives ok() == false.
class OrderedBytes {
public:
    OrderedBytes(const std::uint8_t* data, std::size_t size, bool bigEndian)
        : data_(data), size_(size), big_(bigEndian)
    {
    }
    bool Has(std::size_t offset, std::size_t count) const { return offset <= size_ && count <= size_ - offset; }
    std::uint16_t U16(std::size_t offset)
    {
        if (!Has(offset, 2)) return Fail();
        return big_ ? Be16(data_ + offset) : Le16(data_ + offset);
    }
    std::uint32_t U32(std::size_t offset)
    {
        if (!Has(offset, 4)) return Fail();
        return big_ ? Be32(data_ + offset) : Le32(data_ + offset);
    }
    bool ok() const { return ok_; }
    std::size_t Size() const { return size_; }
    const std::uint8_t* Data() const { return data_; }

private:
    std::uint16_t Fail()
    {
        ok_ = false;
        return 0;
    }
    const std::uint8_t* data_;
    std::size_t size_;
    bool big_;
    bool ok_ = true;
};

}  // namespace zorvel::formats
