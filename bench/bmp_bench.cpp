// Times reading a 6000 x 4000 24-bit bitmap and writing the picture back as a
// 32-bit bitmap, against one plain write() of the same number of bytes to the
// same folder, without and with fsync() (a result file is flushed to the disk). Usage: bmp_bench [folder] [repetitions]
//
// Each timing starts from the same state: the file it writes does not exist
// yet and no dirty pages of earlier rounds are waiting (sync), so that the
// kernel's write-back of one round is not charged to the next.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> Make24BitFile()
{
    const std::size_t rowBytes = (kWidth * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> file(54 + rowBytes * kHeight);
    file[0] = 'B';
    file[1] = 'M';
    PutU32(file, 2, static_cast<std::uint32_t>(file.size()));
    PutU32(file, 10, 54);
    PutU32(file, 14, 40);
    PutU32(file, 18, kWidth);
    PutU32(file, 22, kHeight);
    file[26] = 1;
    file[28] = 24;
    for (std::size_t i = 54; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
    return file;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// open, write() everything, close: what writing the bytes costs at the least;
// with flush, also fsync() before the close, as a result file is written.
void PlainWrite(const std::string& path, const std::vector<std::uint8_t>& bytes, bool flush)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw zorvel::PlatformError("cannot create " + path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) throw zorvel::PlatformError("cannot write " + path);
        done += static_cast<std::size_t>(n);
    }
    if (flush && ::fsync(fd) != 0) throw zorvel::PlatformError("cannot flush " + path);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    const fs::path folder = argc > 1 ? fs::path(argv[1])
                                     : fs::temp_directory_path() / ("zorvel-bmp-bench-" + std::to_string(::getpid()));
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    fs::create_directories(folder);
    const std::string input = (folder / "in24.bmp").string();
    const std::string output = (folder / "out32.bmp").string();
    const std::string plain = (folder / "plain.bin").string();

    try {
        const std::vector<std::uint8_t> file24 = Make24BitFile();
        zorvel::ReplaceFile(input, file24.data(), file24.size());
        const std::vector<std::uint8_t> same(54 + std::size_t{kWidth} * kHeight * 4, 0x5A);

        std::vector<double> reads, writes, plains, flushed;
        for (int i = 0; i < repetitions; ++i) {
            ::sync();
            auto start = std::chrono::steady_clock::now();
            const zorvel::TBitmap picture = zorvel::ReadBmpFile(input);
            reads.push_back(Seconds(start));

            ::unlink(output.c_str());
            ::sync();
            start = std::chrono::steady_clock::now();
            zorvel::WriteBmp32File(picture, output);
            writes.push_back(Seconds(start));

            ::unlink(plain.c_str());
            ::sync();
            start = std::chrono::steady_clock::now();
            PlainWrite(plain, same, false);
            plains.push_back(Seconds(start));

            ::unlink(plain.c_str());
            ::sync();
            start = std::chrono::steady_clock::now();
            PlainWrite(plain, same, true);
            flushed.push_back(Seconds(start));
        }
        const double read = Median(reads), write = Median(writes), plainWrite = Median(plains);
        const double flushedWrite = Median(flushed);
        std::printf("%d x %d, 24-bit file %.1f MB, 32-bit file %.1f MB, %d repetitions, medians:\n", kWidth, kHeight,
                    static_cast<double>(file24.size()) / 1e6, static_cast<double>(same.size()) / 1e6, repetitions);
        std::printf("  ReadBmpFile (24-bit)     %8.1f ms\n", read * 1e3);
        std::printf("  WriteBmp32File           %8.1f ms\n", write * 1e3);
        std::printf("  plain write() same bytes %8.1f ms\n", plainWrite * 1e3);
        std::printf("  plain write() + fsync()  %8.1f ms\n", flushedWrite * 1e3);
        std::printf("  (read + write) / plain   %8.2f  (target <= 1.5)\n", (read + write) / plainWrite);
        std::printf("  write / (plain + fsync)  %8.2f  (the result file is flushed to the disk)\n",
                    write / flushedWrite);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bmp_bench: %s\n", e.what());
        fs::remove_all(folder);
        return 1;
    }
    if (argc <= 1) fs::remove_all(folder);
    return 0;
}
