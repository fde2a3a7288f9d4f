// Times ReadJpegFile against djpeg on the same 6000 x 4000 photograph-like
// JPEG (quality 90, 4:2:0, made by cjpeg from a generated picture), in the
// same run, and prints the medians and their ratio: of the elapsed time, and
// of the processor time (user + system), which other load on a shared
// machine disturbs much less.
//
//   jpeg_bench [repetitions]
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/JpegDecoder.h"

extern char** environ;

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth gradients and waves with noise on top, so the JPEG is about as hard
// to decode as a photograph (not trivially compressible).
bool WritePhotoPpm(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::vector<unsigned char> row(static_cast<std::size_t>(kWidth) * 3);
    std::uint32_t noise = 2463534242u;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int n = static_cast<int>(noise % 25) - 12;
            const double wave = 40.0 * std::sin(x * 0.011) * std::cos(y * 0.007);
            const int values[3] = {static_cast<int>(x * 200.0 / kWidth + wave) + 30 + n,
                                   static_cast<int>(y * 180.0 / kHeight - wave) + 40 + n,
                                   static_cast<int>(128 + 60 * std::sin((x + y) * 0.003) + wave * 0.5) + n};
            for (int c = 0; c < 3; ++c)
                row[static_cast<std::size_t>(x) * 3 + c] = static_cast<unsigned char>(std::clamp(values[c], 0, 255));
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

struct Timing {
    double elapsed = 0;    // ms
    double processor = 0;  // ms of user + system time
};

double Ms(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

// Runs a program (found on PATH) without a shell; true when it exits with 0.
// `processor` receives the child's user + system time.
bool Run(std::vector<std::string> args, double* processor = nullptr)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    if (processor) *processor = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ProcessMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

Timing TimeOurs(const std::string& jpeg)
{
    const double processorStart = ProcessMs();
    const auto start = std::chrono::steady_clock::now();
    zorvel::ReadJpegFile(jpeg);
    Timing t;
    t.elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    t.processor = ProcessMs() - processorStart;
    return t;
}

bool TimeDjpeg(const std::string& jpeg, Timing* t)
{
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Run({"djpeg", "-outfile", "/dev/null", jpeg}, &t->processor);
    t->elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ok;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::string dir = (std::filesystem::temp_directory_path() / "zorvel_jpeg_bench_XXXXXX").string();
    if (!mkdtemp(dir.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string ppm = dir + "/photo.ppm";
    const std::string jpeg = dir + "/photo.jpg";
    int result = 0;
    if (!WritePhotoPpm(ppm) || !Run({"cjpeg", "-quality", "90", "-sample", "2x2", "-outfile", jpeg, ppm})) {
        std::fprintf(stderr, "cannot make the test picture (is cjpeg installed?)\n");
        result = 1;
    } else {
        std::printf("%d x %d, quality 90, 4:2:0: %ju bytes; %d repetitions\n", kWidth, kHeight,
                    static_cast<std::uintmax_t>(std::filesystem::file_size(jpeg)), repetitions);
        std::vector<Timing> ours, djpeg;
        bool djpegOk = true;
        try {
            // One untimed round of each warms the file cache and the library.
            zorvel::ReadJpegFile(jpeg);
            djpegOk = Run({"djpeg", "-outfile", "/dev/null", jpeg});
            // Alternating keeps a change in the machine's load from favouring one side.
            for (int i = 0; i < repetitions && djpegOk; ++i) {
                ours.push_back(TimeOurs(jpeg));
                djpeg.push_back({});
                djpegOk = TimeDjpeg(jpeg, &djpeg.back());
            }
        } catch (const zorvel::PlatformError& e) {
            std::fprintf(stderr, "ReadJpegFile: %s\n", e.what());
            result = 1;
        }
        if (result == 0 && !djpegOk) {
            std::fprintf(stderr, "djpeg failed (is it installed?)\n");
            result = 1;
        }
        if (result == 0) {
            const auto median = [](const std::vector<Timing>& v, double Timing::*field) {
                std::vector<double> values;
                for (const Timing& t : v) values.push_back(t.*field);
                return Median(values);
            };
            const double a = median(ours, &Timing::elapsed), b = median(djpeg, &Timing::elapsed);
            const double ca = median(ours, &Timing::processor), cb = median(djpeg, &Timing::processor);
            std::printf("                            elapsed   processor (medians, ms)\n");
            std::printf("ReadJpegFile               %8.1f    %8.1f\n", a, ca);
            std::printf("djpeg -outfile /dev/null   %8.1f    %8.1f\n", b, cb);
            std::printf("ratio ReadJpegFile / djpeg %8.3f    %8.3f   (target at most 1.15)\n", a / b, ca / cb);
        }
    }
    std::filesystem::remove_all(dir);
    return result;
}
