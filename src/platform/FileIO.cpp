#include "platform/FileIO.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "platform/Error.h"

namespace zorvel {

namespace {

std::string Reason(int error) { return std::strerror(error); }

[[noreturn]] void FailOpen(const std::string& path, int error)
{
    throw PlatformError("Cannot open file \"" + path + "\". " + Reason(error));
}

[[noreturn]] void FailWrite(const std::string& path, int error)
{
    throw PlatformError("Cannot write file \"" + path + "\". " + Reason(error));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    // Closes now and reports the result: a failed close can mean lost data.
    int Close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Writes everything or returns the errno of the failure.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

namespace {

// What ReadUpTo reports for a file that ends before the size it had when it
// was opened: no errno says that.
constexpr int kCutShort = -1;

std::string ReadReason(int error)
{
    return error == kCutShort ? "The file became shorter while it was read" : Reason(error);
}

}  // namespace

InputFile::InputFile(const std::string& path) : path_(path)
{
    // Without O_NONBLOCK, opening a pipe waits for a writer; the type is only
    // known once it is open.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) FailOpen(path, errno);
    struct stat info {};
    int error = 0;
    if (::fstat(fd_, &info) != 0) error = errno;
    else if (S_ISDIR(info.st_mode)) error = EISDIR;
    if (error == 0 && !S_ISREG(info.st_mode)) {
        ::close(fd_);
        throw PlatformError("Cannot open file \"" + path + "\". Not a regular file");
    }
    if (error != 0) {
        ::close(fd_);
        FailOpen(path, error);
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
}

InputFile::~InputFile() { ::close(fd_); }

std::size_t InputFile::ReadUpTo(std::uint64_t offset, std::uint8_t* data, std::size_t size, int& error) const noexcept
{
    error = 0;
    if (offset >= size_) return 0;
    if (size > size_ - offset) size = static_cast<std::size_t>(size_ - offset);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) {
            error = kCutShort;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void InputFile::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) const
{
    if (offset > size_ || size > size_ - offset) FailRead(kCutShort);
    int error = 0;
    ReadUpTo(offset, data, size, error);
    if (error != 0) FailRead(error);
}

void InputFile::FailRead(int error) const
{
    throw PlatformError("Cannot read file \"" + path_ + "\". " + ReadReason(error));
}

void InputFile::WillNeed(std::uint64_t offset, std::uint64_t size) const
{
    ::posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(size), POSIX_FADV_WILLNEED);
}

FileBytes ReadWholeFile(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
        // A pipe is read until its writer closes it.
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.Get() < 0) FailOpen(path, errno);
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw PlatformError("Cannot read file \"" + path + "\". " + Reason(errno));
            }
            if (n == 0) break;
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return FileBytes(std::move(bytes));
    }
    const InputFile file(path);
    if (file.Size() > std::numeric_limits<std::size_t>::max() / 2) FailOpen(path, EFBIG);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
    file.ReadAt(0, bytes.data(), bytes.size());
    return FileBytes(std::move(bytes));
}

FileBytes ReadSmallFile(const std::string& path, std::uint64_t limit)
{
    const InputFile file(path);
    if (file.Size() > limit || file.Size() > std::numeric_limits<std::size_t>::max() / 2) FailOpen(path, EFBIG);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.Size()));
    file.ReadAt(0, bytes.data(), bytes.size());
    return FileBytes(std::move(bytes));
}

namespace {

// The temporary files being written, so that a program ending on a signal
// can remove them. One lock covers creating a temporary file, renaming it
// into place and removing it, so that every temporary file is either still
// listed here or already gone or already the finished file.
class TemporaryFiles {
public:
    // Never destroyed: a signal may end the program while statics are destroyed.
    static TemporaryFiles& Get()
    {
        static TemporaryFiles* const files = new TemporaryFiles;
        return *files;
    }

    // Creates a new file with a short random name in the folder and lists it.
    // Returns the descriptor, or -1 with errno set.
    int Create(int folder, std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int attempt = 0; attempt < 100; ++attempt) {
            name = RandomName();
            const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                live_.push_back({folder, name});
                return fd;
            }
            if (errno != EEXIST) return -1;
        }
        return -1;
    }

    // Renames the file over target (0), or removes it (the errno of the failure).
    int Finish(int folder, const std::string& name, const std::string& target, int error)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error == 0 && ::renameat(folder, name.c_str(), folder, target.c_str()) != 0) error = errno;
        if (error != 0) ::unlinkat(folder, name.c_str(), 0);
        for (auto it = live_.begin(); it != live_.end(); ++it)
            if (it->folder == folder && it->name == name) {
                live_.erase(it);
                break;
            }
        return error;
    }

    void RemoveAllAndStop()
    {
        mutex_.lock();  // held until the process ends
        for (const Live& file : live_) ::unlinkat(file.folder, file.name.c_str(), 0);
        live_.clear();
    }

private:
    struct Live {
        int folder;
        std::string name;
    };

    // ".zorvel-" and 12 random letters and digits: unique enough, and short
    // enough for any file system however long the target's name is.
    static std::string RandomName()
    {
        static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        unsigned char random[12];
        if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
            static std::atomic<std::uint64_t> counter{0};
            std::uint64_t seed = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter ^
                                 static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            for (unsigned char& byte : random) {
                seed = seed * 6364136223846793005u + 1442695040888963407u;
                byte = static_cast<unsigned char>(seed >> 56);
            }
        }
        std::string name = ".zorvel-";
        for (unsigned char byte : random) name += kDigits[byte % (sizeof kDigits - 1)];
        return name + ".tmp";
    }

    std::mutex mutex_;
    std::vector<Live> live_;
};

// A file-size limit (ulimit -f) would otherwise end the process with
// SIGXFSZ in the middle of a write; ignored, the write fails with EFBIG.
// Set for every write, one system call, so that nothing done since the
// program started can undo it.
void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

// The folder part of a path ("." when there is none) and the name in it.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Writes a whole file through writeTo, which returns 0 or the errno of its
// failure: into a new file beside the target that then replaces it, or in
// place for a device or a pipe. The new file reaches the disk before it
// replaces the old one, and the folder after it, so that a power cut leaves
// either file whole.
void ReplaceWith(const std::string& path, const std::function<int(int fd)>& writeTo)
{
    IgnoreFileSizeSignal();
    if (path == kStandardOutputName) {
        if (const int error = writeTo(STDOUT_FILENO)) throw PlatformError("Cannot write to standard output. " + Reason(error));
        return;
    }
    struct stat info {};
    bool existed = false;
    if (::lstat(path.c_str(), &info) == 0) {
        existed = true;
        if (S_ISLNK(info.st_mode)) {
            // A link is replaced by the new file like any file of that name,
            // and the file it points to is left alone: a name ending in .bmp
            // may point to anything. Only a link to a device or a pipe is
            // followed, as the device itself would be written.
            existed = false;
            if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) info.st_mode = S_IFLNK;
        }
        if (S_ISDIR(info.st_mode)) FailWrite(path, EISDIR);
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
            // A device or a pipe is written in place: it cannot be replaced.
            FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
            if (fd.Get() < 0) FailWrite(path, errno);
            if (const int error = writeTo(fd.Get())) FailWrite(path, error);
            if (fd.Close() != 0) FailWrite(path, errno);
            return;
        }
    }

    const auto [folderPath, name] = SplitPath(path);
    // A folder that may be written but not listed (no read permission) can
    // still take the file, but cannot be flushed.
    int folderFd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushFolder = folderFd >= 0 || errno != EACCES;
    if (!flushFolder) folderFd = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    FileDescriptor folder(folderFd);
    if (folder.Get() < 0) FailWrite(path, errno);
    TemporaryFiles& temporaries = TemporaryFiles::Get();
    std::string temporary;
    FileDescriptor fd(temporaries.Create(folder.Get(), temporary));
    if (fd.Get() < 0) FailWrite(path, errno);
    int error = 0;
    try {
        error = writeTo(fd.Get());
    } catch (...) {
        temporaries.Finish(folder.Get(), temporary, name, ECANCELED);
        throw;
    }
    // A replaced file keeps its permissions.
    if (error == 0 && existed && ::fchmod(fd.Get(), info.st_mode & 07777) != 0) error = errno;
    if (error == 0 && ::fsync(fd.Get()) != 0 && errno != EINVAL) error = errno;
    if (fd.Close() != 0 && error == 0) error = errno;
    error = temporaries.Finish(folder.Get(), temporary, name, error);
    if (error != 0) FailWrite(path, error);
    // The rename itself reaches the disk with the folder. Some file systems
    // cannot flush a folder (EINVAL): there the rename is as safe as they allow.
    if (flushFolder && ::fsync(folder.Get()) != 0 && errno != EINVAL) FailWrite(path, errno);
}

// Hands the pieces to the file many at a time with writev, straight from
// the producer's memory: one system call per piece would cost more than the
// copying it saves.
// After a vectored write of `written` bytes: skips the pieces written whole;
// a piece written in part goes again from where it stopped.
void SkipWritten(iovec*& next, std::size_t& left, std::size_t written)
{
    while (left > 0 && written >= next->iov_len) {
        written -= next->iov_len;
        ++next;
        --left;
    }
    if (left > 0) {
        next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + written;
        next->iov_len -= written;
    }
}

class GatheringFileSink : public FileSink {
public:
    explicit GatheringFileSink(int fd) : fd_(fd) {}

    bool Write(const std::uint8_t* data, std::size_t size) override
    {
        if (error_ != 0) return false;
        if (size == 0) return true;
        pieces_[count_++] = iovec{const_cast<std::uint8_t*>(data), size};
        return count_ < kMaxPieces || WriteWaiting() == 0;
    }

    bool Flush() override { return WriteWaiting() == 0; }

    // Writes the pieces still waiting; returns 0 or the errno of the first failure.
    int WriteWaiting()
    {
        iovec* next = pieces_;
        auto left = static_cast<std::size_t>(count_);
        count_ = 0;
        while (error_ == 0 && left > 0) {
            const ssize_t n = ::writev(fd_, next, static_cast<int>(left));
            if (n < 0) {
                if (errno != EINTR) error_ = errno;
                continue;
            }
            if (n == 0) {
                error_ = ENOSPC;
                break;
            }
            SkipWritten(next, left, static_cast<std::size_t>(n));
        }
        return error_;
    }

private:
#ifdef IOV_MAX
    static constexpr int kMaxPieces = IOV_MAX;
#else
    static constexpr int kMaxPieces = 16;  // the least POSIX allows
#endif

    int fd_;
    int error_ = 0;
    int count_ = 0;
    iovec pieces_[kMaxPieces];
};

std::uint64_t TotalSize(const FilePiece* pieces, std::size_t count)
{
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += pieces[i].size;
    return total;
}

// Writes each run of pieces where it belongs with pwritev, which several
// threads may call on one descriptor at once.
class PwriteFileSink : public PositionedFileSink {
public:
    PwriteFileSink(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    using PositionedFileSink::WriteAt;
    bool WriteAt(std::uint64_t offset, const FilePiece* pieces, std::size_t count) override
    {
        if (error_.load(std::memory_order_relaxed) != 0) return false;
        const std::uint64_t total = TotalSize(pieces, count);
        if (offset > size_ || total > size_ - offset) return Fail(EINVAL);
        constexpr std::size_t kBatch = 64;
        iovec batch[kBatch];
        while (count > 0) {
            const std::size_t n = count < kBatch ? count : kBatch;
            for (std::size_t i = 0; i < n; ++i) batch[i] = iovec{const_cast<std::uint8_t*>(pieces[i].data), pieces[i].size};
            iovec* next = batch;
            std::size_t left = n;
            while (left > 0) {
                const ssize_t written = ::pwritev(fd_, next, static_cast<int>(left), static_cast<off_t>(offset));
                if (written < 0) {
                    if (errno == EINTR) continue;
                    return Fail(errno);
                }
                if (written == 0) return Fail(ENOSPC);
                offset += static_cast<std::uint64_t>(written);
                SkipWritten(next, left, static_cast<std::size_t>(written));
            }
            pieces += n;
            count -= n;
        }
        return true;
    }

    int Error() const { return error_.load(); }

private:
    bool Fail(int error)
    {
        int none = 0;
        error_.compare_exchange_strong(none, error);
        return false;
    }

    int fd_;
    std::uint64_t size_;
    std::atomic<int> error_{0};
};

// Gathers the pieces in memory for a file that can only be written in order.
class GatheredFileSink : public PositionedFileSink {
public:
    explicit GatheredFileSink(std::uint64_t size) : bytes_(static_cast<std::size_t>(size)) {}

    using PositionedFileSink::WriteAt;
    bool WriteAt(std::uint64_t offset, const FilePiece* pieces, std::size_t count) override
    {
        if (offset > bytes_.size() || TotalSize(pieces, count) > bytes_.size() - offset) {
            failed_ = true;
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            std::memcpy(bytes_.data() + offset, pieces[i].data, pieces[i].size);
            offset += pieces[i].size;
        }
        return !failed_;
    }

    // Writes the gathered bytes; returns 0 or the errno of the failure.
    int WriteTo(int fd) const { return failed_ ? EINVAL : WriteAll(fd, bytes_.data(), bytes_.size()); }

private:
    std::vector<std::uint8_t> bytes_;
    std::atomic<bool> failed_{false};
};

}  // namespace

// A thread of its own rather than a signal handler: it may take the lock of
// the temporary files and call anything, where a handler could do neither.
void RemoveTemporaryFilesOnInterrupt()
{
    // The signals sent from outside whose default action ends the process:
    // a closed terminal, kill, a timer, a user's signal, a CPU-time limit.
    // SIGPIPE is left to the writes, which fail with EPIPE where it is ignored.
    static const int kEnding[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                  SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU};
    sigset_t signals;
    sigemptyset(&signals);
    const auto add = [&signals](int signal) {
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        struct sigaction action {};
        if (::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) return;
        sigaddset(&signals, signal);
    };
    for (const int signal : kEnding) add(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) add(signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        TemporaryFiles::Get().RemoveAllAndStop();
        ::_exit(128 + signal);
    }).detach();
}

void ReplaceFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    ReplaceWith(path, [&](int fd) { return WriteAll(fd, data, size); });
}

void ReplaceFileStreamed(const std::string& path, const std::function<void(FileSink&)>& produce)
{
    ReplaceWith(path, [&](int fd) {
        GatheringFileSink sink(fd);
        produce(sink);
        return sink.WriteWaiting();
    });
}

void ReplaceFileAtPositions(const std::string& path, std::uint64_t size,
                            const std::function<void(PositionedFileSink&)>& produce)
{
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) FailWrite(path, EFBIG);
    ReplaceWith(path, [&](int fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0) return errno;
        if (!S_ISREG(info.st_mode) || path == kStandardOutputName) {
            GatheredFileSink sink(size);
            produce(sink);
            return sink.WriteTo(fd);
        }
        // The full size first: the pieces then fill the file in place.
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) return errno;
        PwriteFileSink sink(fd, size);
        produce(sink);
        return sink.Error();
    });
}

}  // namespace zorvel
