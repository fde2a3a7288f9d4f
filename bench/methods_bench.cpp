// The anaglyph methods' kernels on a 24-megapixel pair (6000 x 4000), side by
// side in one run: each round times color, dubois and fitted once in turn, so
// that a busy machine slows all three alike; medians of the rounds, and each
// method's time against color's.
//
//   methods_bench [ROUNDS]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "methods/Methods.h"

using namespace zorvel;
using namespace zorvel::methods;

namespace {

// Smooth colours with a little noise, like a photograph's.
TBitmap PhotoLike(int width, int height, unsigned seed)
{
    TBitmap picture;
    picture.SetSize(width, height);
    unsigned state = seed;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = picture.MutableRow(y);
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28);
            row[x] = PackColor(Color{static_cast<std::uint8_t>((x / 24 + noise) & 0xFF),
                                     static_cast<std::uint8_t>((y / 16 + noise) & 0xFF),
                                     static_cast<std::uint8_t>(((x + y) / 40 + noise) & 0xFF)});
        }
    }
    return picture;
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const TBitmap left = PhotoLike(6000, 4000, 1), right = PhotoLike(6000, 4000, 2);
    const char* names[] = {"color", "dubois", "fitted"};
    std::vector<double> seconds[3];
    for (int round = 0; round < rounds; ++round)
        for (int m = 0; m < 3; ++m) {
            const MethodSettings settings{FindMethod(names[m]), Glasses::RedCyan, std::nullopt};
            seconds[m].push_back(bench::Measure(1, [&] { MakeAnaglyph(left, right, settings); }).median);
        }
    double colorMedian = 0;
    for (int m = 0; m < 3; ++m) {
        std::sort(seconds[m].begin(), seconds[m].end());
        const double median = seconds[m][seconds[m].size() / 2];
        if (m == 0) colorMedian = median;
        std::printf("%-8s %8.1f ms  (min %7.1f, max %7.1f)  %5.2f x color\n", names[m], median * 1e3,
                    seconds[m].front() * 1e3, seconds[m].back() * 1e3, median / colorMedian);
    }
    return 0;
}
