#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorvel {

// The bytes of a whole file, mapped into memory where the file allows it
// (no copy, no fresh memory to touch) and read into memory otherwise.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::vector<std::uint8_t> bytes);
    FileBytes(const void* mapping, std::size_t size);
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    const std::uint8_t* Data() const { return mapping_ ? static_cast<const std::uint8_t*>(mapping_) : copy_.data(); }
    std::size_t Size() const { return mapping_ ? size_ : copy_.size(); }

private:
    void Release();

    const void* mapping_ = nullptr;
    std::size_t size_ = 0;
    std::vector<std::uint8_t> copy_;
};

// Reads a whole file. Throws PlatformError naming the file and the reason
// when it cannot be opened or read (a folder, no permission, missing).
FileBytes ReadWholeFile(const std::string& path);

// Writes bytes to path without ever destroying a previous file of that name:
// the bytes go to a new file beside it, which then replaces it in one step.
// Throws PlatformError naming the file and the reason on any failure, and
// leaves no temporary file behind.
void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace zorvel
