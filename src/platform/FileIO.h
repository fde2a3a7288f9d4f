#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zorvel {

// A regular file opened for reading by position. Anything else (a folder, a
// pipe, a device) is refused at once, without blocking on it. Reads never go
// past the size the file had when it was opened, and a file that has become
// shorter since is reported as an error instead of ending the process.
// Several threads may read one file at once.
class InputFile {
public:
    // Throws PlatformError "Cannot open file "path". reason" when the file
    // cannot be opened or is not a regular file.
    explicit InputFile(const std::string& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    const std::string& Path() const { return path_; }
    // The size when the file was opened.
    std::uint64_t Size() const { return size_; }

    // Reads size bytes at offset; the range must lie within Size(). Throws
    // PlatformError "Cannot read file "path". reason" on a read error or when
    // the file has become shorter.
    void ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) const;

    // For callers that must not throw (a C library's callback): reads up to
    // size bytes at offset, no further than Size(), and returns how many; on
    // failure sets error to a code for FailRead and returns what was read.
    std::size_t ReadUpTo(std::uint64_t offset, std::uint8_t* data, std::size_t size, int& error) const noexcept;
    [[noreturn]] void FailRead(int error) const;

    // Asks the system to read the range ahead, for reading it out of order.
    void WillNeed(std::uint64_t offset, std::uint64_t size) const;

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The bytes of a whole file, read into memory.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    const std::uint8_t* Data() const { return bytes_.data(); }
    std::size_t Size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Reads a whole file: a regular file, or what a pipe gives until it ends (a
// list of names may come from another program). Throws PlatformError naming
// the file and the reason when it cannot be opened or read (a folder, a
// device, no permission, missing).
FileBytes ReadWholeFile(const std::string& path);

// Reads a whole regular file of at most limit bytes. Anything else (a pipe,
// a device, a folder) is refused at once, as InputFile does, and so is a
// longer file ("File too large"): a small text such as a settings file can
// neither block the program nor fill its memory.
FileBytes ReadSmallFile(const std::string& path, std::uint64_t limit);

// The name under which the writers below write to the process's standard
// output instead of a file: in place and in order, never replaced, since it
// may be a pipe or a file the caller opened (even for appending).
inline constexpr const char* kStandardOutputName = "/dev/stdout";

// Writes bytes to path without ever destroying a previous file of that name:
// the bytes go to a new file beside it (a short hidden name, so that a name
// of any valid length can be written), which reaches the disk and then
// replaces the old file in one step. Throws PlatformError naming the file and
// the reason on any failure, and leaves no temporary file behind. A file-size
// limit makes the write fail ("File too large") instead of ending the process.
void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size);

// For a program that ends on a signal (Ctrl+C, kill, a closed terminal, a
// timer): blocks the signals sent from outside whose default action ends the
// process (SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGALRM, ... and the
// real-time ones, but not those already ignored, as under nohup) in the
// calling thread, and so in every thread it starts later, and starts a thread
// that waits for them. When one comes, that thread removes the temporary
// files of the writes under way, holds every other write before it creates or
// renames one, and ends the process with 128 + the signal's number (129, 130,
// 143, ...). Call it at the start of main, before any other thread exists.
void RemoveTemporaryFilesOnInterrupt();

// Receives the bytes of a file written by ReplaceFileStreamed, in order.
class FileSink {
public:
    virtual ~FileSink() = default;
    // Appends bytes. They are written straight from where they are, several
    // pieces at a time, so they must stay unchanged until the producer
    // returns. Returns false once writing has failed; later calls then do
    // nothing.
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
    // Writes the bytes appended so far, after which their memory may be
    // used again. Same return as Write.
    virtual bool Flush() = 0;
};

// ReplaceFile for a file whose bytes lie in several places, such as a header
// and the rows of a large picture, so that no whole copy of it has to be
// built in memory: produce is called once and hands the pieces to the sink
// in order. Same guarantees and errors as ReplaceFile; when produce throws,
// the exception passes through and the previous file is left intact.
void ReplaceFileStreamed(const std::string& path, const std::function<void(FileSink&)>& produce);

// Bytes that lie together in memory, one piece of what a file receives.
struct FilePiece {
    const std::uint8_t* data;
    std::size_t size;
};

// Receives the bytes of a file written by ReplaceFileAtPositions, each run of
// pieces at its own offset. Several threads may write at once.
class PositionedFileSink {
public:
    virtual ~PositionedFileSink() = default;
    // Writes the pieces one after the other from offset on, with as few
    // system calls as it can; the bytes are copied before it returns.
    // Returns false once writing has failed (also for pieces reaching past
    // the file's size); later calls then do nothing.
    virtual bool WriteAt(std::uint64_t offset, const FilePiece* pieces, std::size_t count) = 0;
    bool WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size)
    {
        const FilePiece piece{data, size};
        return WriteAt(offset, &piece, 1);
    }
};

// ReplaceFile for a file of known size whose pieces are made out of order,
// such as a bottom-up bitmap made top row first: produce is called once and
// must hand over every byte of the file. A device or a pipe, which cannot be
// written out of order, gets the bytes gathered in memory, then in order.
// Same guarantees and errors as ReplaceFile; when produce throws, the
// exception passes through and the previous file is left intact.
void ReplaceFileAtPositions(const std::string& path, std::uint64_t size,
                            const std::function<void(PositionedFileSink&)>& produce);

}  // namespace zorvel
