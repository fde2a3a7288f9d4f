// Preloaded into zorvel-cli (LD_PRELOAD) by the test of interrupted writes:
// every pwritev(), the call that fills a result's temporary file, writes one
// byte to the descriptor named by ZORVEL_HOLD_WRITES_FD and then waits for
// good. The test learns that the writes are under way, with their temporary
// files in place, without guessing at how long anything takes.
#include <cstdlib>

#include <sys/uio.h>
#include <unistd.h>

extern "C" ssize_t pwritev(int, const iovec*, int, off_t)
{
    if (const char* tell = std::getenv("ZORVEL_HOLD_WRITES_FD")) {
        const ssize_t ignored = ::write(std::atoi(tell), "w", 1);
        (void)ignored;
    }
    for (;;) ::pause();
}
