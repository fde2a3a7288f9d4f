#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvel::formats {

// First-byte checks of the formats told by content: whether a file that
// starts with these bytes (its first kContentBytes, or all of a shorter
// file) is of the format.
bool IsBitmapContent(const std::uint8_t* data, std::size_t size);
bool IsJpegContent(const std::uint8_t* data, std::size_t size);
bool IsPngContent(const std::uint8_t* data, std::size_t size);
bool IsTiffContent(const std::uint8_t* data, std::size_t size);
bool IsGifContent(const std::uint8_t* data, std::size_t size);
bool IsWebPContent(const std::uint8_t* data, std::size_t size);
bool IsHeifContent(const std::uint8_t* data, std::size_t size);

// Sixteen bytes are enough for every check.
inline constexpr std::size_t kContentBytes = 16;

}  // namespace zorvel::formats
