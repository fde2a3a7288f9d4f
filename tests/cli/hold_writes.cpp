// Preloaded into zorvel-cli (LD_PRELOAD) by the tests of writes, in place of
// pwritev(), the call that fills a result's temporary file:
// - with ZORVEL_HOLD_WRITES_FD, every call writes one byte to that descriptor
//   and then waits for good. The test learns that the writes are under way,
//   with their temporary files in place, without guessing at how long
//   anything takes.
// - with ZORVEL_DISK_FULL_AT=N, a call writing beyond byte N of its file fails
//   with ENOSPC, as on a full disk; the others are written.
#include <cerrno>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

extern "C" ssize_t pwritev(int fd, const iovec* pieces, int count, off_t offset)
{
    if (const char* full = std::getenv("ZORVEL_DISK_FULL_AT")) {
        off_t end = offset;
        for (int i = 0; i < count; ++i) end += static_cast<off_t>(pieces[i].iov_len);
        if (end > std::atoll(full)) {
            errno = ENOSPC;
            return -1;
        }
        using Pwritev = ssize_t (*)(int, const iovec*, int, off_t);
        static const auto real = reinterpret_cast<Pwritev>(::dlsym(RTLD_NEXT, "pwritev"));
        return real(fd, pieces, count, offset);
    }
    if (const char* tell = std::getenv("ZORVEL_HOLD_WRITES_FD")) {
        const ssize_t ignored = ::write(std::atoi(tell), "w", 1);
        (void)ignored;
    }
    for (;;) ::pause();
}
