// zorvel-cli --card on a large scan, run as a child process under a memory
// limit: the scan is never whole in memory.

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"
#include "support/Sanitizers.h"

namespace zorvel::testing {
namespace {

// A blank grey page `size` pixels square as an 8-bit grey PNG: a few hundred
// kilobytes that decode to size * size pixels.
void WriteBlankPng(const std::string& path, std::uint32_t size)
{
    std::vector<std::uint8_t> data;
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    std::vector<std::uint8_t> row(size + 1, 0xF0);
    row[0] = 0;  // no filter
    std::vector<std::uint8_t> out(1 << 16);
    for (std::uint32_t y = 0; y <= size; ++y) {
        const bool last = y == size;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : static_cast<uInt>(row.size());
        int status = Z_OK;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            data.insert(data.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&](const char* type, const std::vector<std::uint8_t>& body) {
        const auto n = static_cast<std::uint32_t>(body.size());
        file.insert(file.end(), {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)});
        const std::size_t start = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), body.begin(), body.end());
        const auto crc = static_cast<std::uint32_t>(crc32(0, file.data() + start, static_cast<uInt>(file.size() - start)));
        file.insert(file.end(), {std::uint8_t(crc >> 24), std::uint8_t(crc >> 16), std::uint8_t(crc >> 8), std::uint8_t(crc)});
    };
    const std::uint8_t s[4] = {std::uint8_t(size >> 24), std::uint8_t(size >> 16), std::uint8_t(size >> 8), std::uint8_t(size)};
    chunk("IHDR", {s[0], s[1], s[2], s[3], s[0], s[1], s[2], s[3], 8, 0, 0, 0, 0});
    chunk("IDAT", data);
    chunk("IEND", {});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// Runs zorvel-cli with its address space limited to `limit` bytes; gives
// its exit status and the most memory it had resident, in kilobytes.
std::pair<int, long> RunCliLimited(std::vector<std::string> arguments, rlim_t limit)
{
    arguments.insert(arguments.begin(), ZORVEL_CLI_PATH);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit address{limit, limit};
        ::setrlimit(RLIMIT_AS, &address);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 2);
        ::execv(ZORVEL_CLI_PATH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// A blank page of 16384 x 16384 pixels (a gigabyte at 4 bytes a pixel):
// found blank on the scan's overview, made a band at a time, within 400 MB
// of address space, with the reason in the report. Held whole, it took 1.1 GB.
TEST(CliCardMemory, ALargeScanIsLookedAtInSmall)
{
#if defined(ZORVEL_SANITIZED)
    GTEST_SKIP() << "the sanitizers' shadow memory counts in the address space";
#endif
    const TempFolder folder;
    WriteBlankPng(folder / "blank.png", 16384);
    const auto [status, peakKilobytes] = RunCliLimited(
        {"--card", folder / "blank.png", "-q", "-o", folder / "out.bmp", "--report", folder / "report.jsonl"},
        rlim_t{400} << 20);
    EXPECT_EQ(status, 1);
    EXPECT_LT(peakKilobytes, 150 * 1000);
    std::ifstream report(folder / "report.jsonl");
    const std::string line((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_NE(line.find("No two photographs found on the card: the scan is blank"), std::string::npos) << line;
    EXPECT_FALSE(Exists(folder / "out.bmp"));
}

}  // namespace
}  // namespace zorvel::testing
