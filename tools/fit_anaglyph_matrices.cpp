// Fits the left and right matrices of the "fitted" anaglyph method to the
// viewing model of src/methods, and prints them with the figures they and
// Dubois' matrices reach. An offline program: its output is copied into the
// method table; the tests never run it.
//
//   fit_anaglyph_matrices GLASSES [LEFT RIGHT]...
//
// The start is Dubois' construction redone for this model: for each pair of
// colours, the display colour whose two filtered views, each against its
// eye's adapted white, come nearest (least squares) to the two views' colours
// against D65 — a fixed projection, so two matrices. From there a Nelder-Mead
// search (restarted from its result while that gains) lowers the mean CIEDE2000 of both eyes on a set of colour pairs
// (display clamping included), refusing any step that lets either eye's
// crosstalk rise above 85 % of Dubois' on that set. The pairs: the 17^3 grid of sRGB
// colours shown to both eyes (most of a stereo pair is the same colour in
// both views) and as many pairs of independent random colours (the edges
// that differ). Pictures given after the glasses are evaluated with every
// method of the table and the matrices just fitted.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "methods/Evaluate.h"
#include "methods/ViewingModel.h"
#include "picture_files/PictureLoader.h"
#include "platform/Error.h"

using namespace zorvel;
using namespace zorvel::methods;

namespace {

struct Matrices {
    double m[18];  // left rows R, G, B then right rows R, G, B; columns r, g, b
};

Matrices FromMethod(const MethodMatrix& m)
{
    Matrices a{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            a.m[3 * i + j] = m.left[i][j];
            a.m[9 + 3 * i + j] = m.right[i][j];
        }
    return a;
}

MethodMatrix ToMethod(const Matrices& a)
{
    MethodMatrix m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            m.left[i][j] = a.m[3 * i + j];
            m.right[i][j] = a.m[9 + 3 * i + j];
        }
    return m;
}

struct Linear {
    double r, g, b;
};

Linear Mix(const Matrices& a, const Linear& l, const Linear& r)
{
    auto row = [&](int i) {
        const double* m = a.m + 3 * i;
        const double* n = a.m + 9 + 3 * i;
        return std::clamp(m[0] * l.r + m[1] * l.g + m[2] * l.b + n[0] * r.r + n[1] * r.g + n[2] * r.b, 0.0, 1.0);
    };
    return Linear{row(0), row(1), row(2)};
}

struct Sample {
    Linear left, right;
    Lab leftLab, rightLab;
};

struct Figures {
    double deltaE = 0, crosstalk[2] = {0, 0};
};

Figures Measure(const Matrices& a, const std::vector<Sample>& samples, const ViewingModel& model)
{
    Figures f;
    double seen[2] = {0, 0}, ghost[2] = {0, 0};
    const Linear black{0, 0, 0};
    for (const Sample& s : samples) {
        const Linear both = Mix(a, s.left, s.right);
        const Linear only[2] = {Mix(a, s.left, black), Mix(a, black, s.right)};
        for (int e = 0; e < 2; ++e) {
            const Eye eye = static_cast<Eye>(e);
            const Matrix3& m = model.EyeMatrix(eye);
            const Xyz xyz = Apply(m, both.r, both.g, both.b);
            seen[e] += xyz.y;
            ghost[e] += std::fabs(xyz.y - Apply(m, only[e].r, only[e].g, only[e].b).y);
            f.deltaE += Ciede2000(XyzToLab(xyz, model.EyeWhite(eye)), e == 0 ? s.leftLab : s.rightLab);
        }
    }
    f.deltaE /= 2.0 * samples.size();
    for (int e = 0; e < 2; ++e) f.crosstalk[e] = 100 * ghost[e] / seen[e];
    return f;
}

std::vector<Sample> TrainingPairs()
{
    std::vector<Sample> samples;
    auto add = [&](double r1, double g1, double b1, double r2, double g2, double b2) {
        Sample s;
        s.left = {SrgbToLinear(r1), SrgbToLinear(g1), SrgbToLinear(b1)};
        s.right = {SrgbToLinear(r2), SrgbToLinear(g2), SrgbToLinear(b2)};
        s.leftLab = XyzToLab(Apply(SrgbToXyz(), s.left.r, s.left.g, s.left.b), D65White());
        s.rightLab = XyzToLab(Apply(SrgbToXyz(), s.right.r, s.right.g, s.right.b), D65White());
        samples.push_back(s);
    };
    for (int r = 0; r <= 16; ++r)
        for (int g = 0; g <= 16; ++g)
            for (int b = 0; b <= 16; ++b) add(r / 16.0, g / 16.0, b / 16.0, r / 16.0, g / 16.0, b / 16.0);
    std::mt19937 random(2010);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 17 * 17 * 17; ++i)
        add(unit(random), unit(random), unit(random), unit(random), unit(random), unit(random));
    return samples;
}

// Dubois' projection for this model, with each eye's view against its own
// adapted white and the views' colours against D65.
Matrices Projection(const ViewingModel& model)
{
    double c[6][3];
    for (int e = 0; e < 2; ++e) {
        const Eye eye = static_cast<Eye>(e);
        const Xyz w = model.EyeWhite(eye);
        const double white[3] = {w.x, w.y, w.z};
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) c[3 * e + k][j] = model.EyeMatrix(eye)[k][j] / white[k];
    }
    Matrix3 ctc{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 6; ++k) ctc[i][j] += c[k][i] * c[k][j];
    const Matrix3 inverse = Inverse(ctc);
    const Xyz d65 = D65White();
    const double white[3] = {d65.x, d65.y, d65.z};
    Matrices a{};
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // (C^T C)^-1 C^T, restricted to eye e's rows, times D65-normalised sRGB.
                double sum = 0;
                for (int k = 0; k < 3; ++k) {
                    double p = 0;
                    for (int q = 0; q < 3; ++q) p += inverse[i][q] * c[3 * e + k][q];
                    sum += p * SrgbToXyz()[k][j] / white[k];
                }
                a.m[9 * e + 3 * i + j] = sum;
            }
    return a;
}

// The fit keeps each eye's crosstalk at most this share of Dubois', so that
// rounding the weights and pictures other than the training pairs stay below.
constexpr double kCrosstalkMargin = 0.85;

Matrices Fit(const Matrices& start, const std::vector<Sample>& samples, const ViewingModel& model,
             const Figures& limit)
{
    constexpr int n = 18;
    auto cost = [&](const Matrices& a) {
        const Figures f = Measure(a, samples, model);
        double penalty = 0;
        for (int e = 0; e < 2; ++e) penalty += 1000 * std::max(0.0, f.crosstalk[e] - kCrosstalkMargin * limit.crosstalk[e]);
        return f.deltaE + penalty;
    };
    std::vector<Matrices> simplex(n + 1, start);
    for (int i = 0; i < n; ++i) simplex[i + 1].m[i] += std::fabs(start.m[i]) > 0.05 ? 0.1 * start.m[i] : 0.02;
    std::vector<double> values(n + 1);
    for (int i = 0; i <= n; ++i) values[i] = cost(simplex[i]);

    for (int iteration = 0; iteration < 4000; ++iteration) {
        std::vector<int> order(n + 1);
        for (int i = 0; i <= n; ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](int x, int y) { return values[x] < values[y]; });
        const int best = order[0], worst = order[n], second = order[n - 1];
        if (values[worst] - values[best] < 1e-6) break;
        Matrices centre{};
        for (int j = 0; j <= n; ++j)
            if (j != worst)
                for (int i = 0; i < n; ++i) centre.m[i] += simplex[j].m[i] / n;
        auto along = [&](double t) {
            Matrices p;
            for (int i = 0; i < n; ++i) p.m[i] = centre.m[i] + t * (simplex[worst].m[i] - centre.m[i]);
            return p;
        };
        const Matrices reflected = along(-1);
        const double r = cost(reflected);
        if (r < values[best]) {
            const Matrices expanded = along(-2);
            const double e = cost(expanded);
            if (e < r) {
                simplex[worst] = expanded, values[worst] = e;
            } else {
                simplex[worst] = reflected, values[worst] = r;
            }
        } else if (r < values[second]) {
            simplex[worst] = reflected, values[worst] = r;
        } else {
            const Matrices contracted = along(0.5);
            const double c = cost(contracted);
            if (c < values[worst]) {
                simplex[worst] = contracted, values[worst] = c;
            } else {
                for (int j = 0; j <= n; ++j)
                    if (j != best) {
                        for (int i = 0; i < n; ++i)
                            simplex[j].m[i] = simplex[best].m[i] + 0.5 * (simplex[j].m[i] - simplex[best].m[i]);
                        values[j] = cost(simplex[j]);
                    }
            }
        }
    }
    return simplex[std::min_element(values.begin(), values.end()) - values.begin()];
}

Matrices Rounded(Matrices a)
{
    for (double& v : a.m) v = std::round(v * 1000) / 1000 + 0.0;  // no -0
    return a;
}

void PrintFigures(const MethodQuality& q)
{
    const QualityFigures& f = q.figures;
    std::printf("  %-10s crosstalk L %6.2f %%  R %6.2f %%  dE00 mean %6.2f  p95 %6.2f  rivalry %6.2f\n",
                q.method.c_str(), f.crosstalkLeftPct, f.crosstalkRightPct, f.deltaEMean, f.deltaEP95,
                f.rivalryMean);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: fit_anaglyph_matrices red-cyan|green-magenta|amber-blue [LEFT RIGHT]...\n");
        return 2;
    }
    const std::string glasses = argv[1];
    const GlassesInfo* info = FindGlasses(glasses);
    if (!info) {
        std::fprintf(stderr, "unknown glasses %s\n", argv[1]);
        return 2;
    }
    const auto model = std::optional(ViewingModel::ForGlasses(info->glasses));
    const Matrices dubois =
        FromMethod(*FindMethod("dubois")->matrices[static_cast<std::size_t>(info->glasses)]);
    const std::vector<Sample> samples = TrainingPairs();
    const Figures duboisFigures = Measure(dubois, samples, *model);
    const Matrices start = Projection(*model);
    // Nelder-Mead restarted from its own result, until a restart gains little.
    Matrices fitted = start;
    for (int round = 0; round < 6; ++round) {
        const double before = Measure(fitted, samples, *model).deltaE;
        fitted = Fit(fitted, samples, *model, duboisFigures);
        if (before - Measure(fitted, samples, *model).deltaE < 0.01) break;
    }
    fitted = Rounded(fitted);

    auto report = [&](const char* name, const Matrices& a) {
        const Figures f = Measure(a, samples, *model);
        std::printf("%-10s training pairs: dE00 mean %.3f, crosstalk L %.3f %%, R %.3f %%\n", name, f.deltaE,
                    f.crosstalk[0], f.crosstalk[1]);
    };
    report("dubois", dubois);
    report("projection", start);
    report("fitted", fitted);
    std::printf("fitted matrices (left rows, then right rows):\n");
    for (int i = 0; i < 6; ++i)
        std::printf("    %6.3f, %6.3f, %6.3f,\n", fitted.m[3 * i], fitted.m[3 * i + 1], fitted.m[3 * i + 2]);

    for (int i = 2; i + 1 < argc; i += 2) {
        try {
            const TPicture left = LoadPictureFile(argv[i]);
            const TPicture right = LoadPictureFile(argv[i + 1]);
            std::printf("%s %s (\"matrix\": the matrices just fitted)\n", argv[i], argv[i + 1]);
            for (const MethodQuality& q :
                 EvaluateMethods(left.pixels, right.pixels, info->glasses, ToMethod(fitted), 2))
                PrintFigures(q);
        } catch (const PlatformError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    return 0;
}
