// Times ReadJpegFile against djpeg on the same 6000 x 4000 photograph-like
// JPEG (quality 90, 4:2:0, made by cjpeg from a generated picture), in the
// same run, and prints the medians and their ratio: of the elapsed time, and
// of the processor time (user + system), which other load on a shared
// machine disturbs much less. Our decoder is timed twice: inside this
// process, and as a process of its own started like djpeg (a fresh process
// is scheduled more favourably on a busy machine, so only that is like for
// like with djpeg).
//
//   jpeg_bench [repetitions]
//   jpeg_bench --decode file.jpg    (decodes once: the separate process)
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

#include "formats/JpegDecoder.h"
#include "platform/Error.h"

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

bool TimeProcess(std::vector<std::string> args, Timing* t)
{
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Run(std::move(args), &t->processor);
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
    if (argc == 3 && std::string(argv[1]) == "--decode") {
        try {
            zorvel::ReadJpegFile(argv[2]);
            return 0;
        } catch (const zorvel::PlatformError& e) {
            std::fprintf(stderr, "ReadJpegFile: %s\n", e.what());
            return 1;
        }
    }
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
        std::vector<Timing> ours, oursAlone, djpeg;
        bool djpegOk = true;
        bool aloneOk = true;
        const std::vector<std::string> decodeAlone = {"/proc/self/exe", "--decode", jpeg};
        const std::vector<std::string> runDjpeg = {"djpeg", "-outfile", "/dev/null", jpeg};
        try {
            // One untimed round of each warms the file cache and the library.
            zorvel::ReadJpegFile(jpeg);
            djpegOk = Run(runDjpeg);
            // Alternating keeps a change in the machine's load from favouring one side.
            for (int i = 0; i < repetitions && djpegOk && aloneOk; ++i) {
                ours.push_back(TimeOurs(jpeg));
                oursAlone.push_back({});
                aloneOk = TimeProcess(decodeAlone, &oursAlone.back());
                djpeg.push_back({});
                djpegOk = TimeProcess(runDjpeg, &djpeg.back());
            }
        } catch (const zorvel::PlatformError& e) {
            std::fprintf(stderr, "ReadJpegFile: %s\n", e.what());
            result = 1;
        }
        if (result == 0 && !djpegOk) {
            std::fprintf(stderr, "djpeg failed (is it installed?)\n");
            result = 1;
        }
        if (result == 0 && !aloneOk) {
            std::fprintf(stderr, "the separate decoding process failed\n");
            result = 1;
        }
        if (result == 0) {
            const auto median = [](const std::vector<Timing>& v, double Timing::*field) {
                std::vector<double> values;
                for (const Timing& t : v) values.push_back(t.*field);
                return Median(values);
            };
            const double b = median(djpeg, &Timing::elapsed), cb = median(djpeg, &Timing::processor);
            std::printf("                               elapsed  processor  ratio to djpeg (medians, ms)\n");
            const auto line = [&](const char* name, const std::vector<Timing>& v) {
                const double a = median(v, &Timing::elapsed), ca = median(v, &Timing::processor);
                std::printf("%-30s %7.1f  %9.1f  %6.3f  %6.3f\n", name, a, ca, a / b, ca / cb);
            };
            line("ReadJpegFile in this process", ours);
            line("ReadJpegFile as a process", oursAlone);
            line("djpeg -outfile /dev/null", djpeg);
            std::printf("target: ReadJpegFile at most 1.15 x djpeg\n");
        }
    }
    std::filesystem::remove_all(dir);
    return result;
}
