#include "cli/Evaluation.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "cli/CommandLine.h"
#include "pipeline/PictureInput.h"
#include "picture_files/SourcePictures.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace zorvel::cli {

namespace {

std::string Format(const char* format, const std::string& text, double a, double b, double c, double d, double e)
{
    char line[256];
    std::snprintf(line, sizeof line, format, text.c_str(), a, b, c, d, e);
    return line;
}

}  // namespace

std::string QualityTable(const std::vector<methods::MethodQuality>& rows)
{
    std::string text = rows.empty() ? std::string() : "glasses " + rows.front().glasses + "\n";
    text += "method      crosstalk L %  crosstalk R %  dE00 mean  dE00 p95  rivalry\n";
    for (const methods::MethodQuality& row : rows) {
        const methods::QualityFigures& f = row.figures;
        text += Format("%-10s  %13.2f  %13.2f  %9.2f  %8.2f  %7.2f\n", row.method, f.crosstalkLeftPct,
                       f.crosstalkRightPct, f.deltaEMean, f.deltaEP95, f.rivalryMean);
    }
    return text;
}

std::string QualityJson(const std::vector<methods::MethodQuality>& rows)
{
    // Method and glasses names come from our own tables: plain ASCII words.
    std::string text = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const methods::QualityFigures& f = rows[i].figures;
        char object[512];
        std::snprintf(object, sizeof object,
                      "%s{\"method\": \"%s\", \"glasses\": \"%s\", \"crosstalk_left_pct\": %.3f, "
                      "\"crosstalk_right_pct\": %.3f, \"delta_e_mean\": %.3f, \"delta_e_p95\": %.2f, "
                      "\"rivalry_mean\": %.3f}",
                      i ? ",\n " : "", rows[i].method.c_str(), rows[i].glasses.c_str(), f.crosstalkLeftPct,
                      f.crosstalkRightPct, f.deltaEMean, f.deltaEP95, f.rivalryMean);
        text += object;
    }
    return text + "]\n";
}

namespace {

// The rows of one picture, a band at a time, with the file's name on its errors.
class SideRows {
public:
    explicit SideRows(std::string path) : path_(std::move(path))
    {
        Named([&] { source_ = pipeline::OpenPicture(path_); });
    }
    int Width() const { return source_->Width(); }
    int Height() const { return source_->Height(); }

    // Reads the next band.Height() rows into the band.
    void Read(TBitmap& band)
    {
        Named([&] {
            constexpr int kRowsAtOnce = 16;
            std::uint32_t* rows[kRowsAtOnce];
            for (int y = 0; y < band.Height(); y += kRowsAtOnce) {
                const int count = std::min(kRowsAtOnce, band.Height() - y);
                for (int i = 0; i < count; ++i) rows[i] = band.MutableRow(y + i);
                source_->ReadRows(rows, count);
            }
        });
        done_ += band.Height();
    }
    // Reads the rest, for its errors.
    void Drain()
    {
        Named([&] { source_->SkipRows(Height() - done_); });
        done_ = Height();
    }

private:
    template <class Work>
    void Named(const Work& work)
    {
        try {
            work();
        } catch (const PlatformError& error) {
            throw PlatformError(path_ + ": " + error.what());
        }
    }

    std::string path_;
    std::unique_ptr<formats::RowSource> source_;
    int done_ = 0;
};

// "zorvel-cli: evaluating 5 methods: 42 %" on a terminal, redrawn at most
// five times a second, and gone when the report is printed.
class EvaluationProgress {
public:
    EvaluationProgress(bool draw, std::size_t methods) : draw_(draw), methods_(methods) {}
    ~EvaluationProgress()
    {
        if (shown_) std::fputs("\r\033[K", stderr);
    }
    void Show(std::int64_t done, std::int64_t all)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!draw_ || (shown_ && now < next_)) return;
        next_ = now + std::chrono::milliseconds(200);
        shown_ = true;
        std::fprintf(stderr, "\rzorvel-cli: evaluating %zu methods: %d %%", methods_,
                     static_cast<int>(all > 0 ? done * 100 / all : 100));
        std::fflush(stderr);
    }

private:
    const bool draw_;
    const std::size_t methods_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point next_;
};

}  // namespace

std::string EvaluationReport(const EvaluateCall& call, int threads, bool drawProgress)
{
    std::string leftPath = call.left, rightPath = call.right;
    if (call.swap) std::swap(leftPath, rightPath);
    // The left picture's error comes first, wherever the right one failed,
    // then the right one's, then the sizes: as if each were read whole in turn.
    SideRows left(leftPath);
    std::unique_ptr<SideRows> rightSide;
    const auto leftFirst = [&left](const std::exception_ptr& rightError) {
        left.Drain();
        std::rethrow_exception(rightError);
    };
    try {
        rightSide = std::make_unique<SideRows>(rightPath);
    } catch (const PlatformError&) {
        leftFirst(std::current_exception());
    }
    SideRows& right = *rightSide;
    const int width = left.Width(), height = left.Height();
    if (right.Width() != width || right.Height() != height) {
        left.Drain();
        right.Drain();
        throw PlatformError(leftPath + ", " + rightPath + ": the pictures differ in size: " + std::to_string(width) +
                            " x " + std::to_string(height) + " and " + std::to_string(right.Width()) + " x " +
                            std::to_string(right.Height()) + " pixels");
    }

    methods::MethodEvaluation evaluation(call.glasses, call.matrix, threads);
    EvaluationProgress progress(drawProgress, evaluation.MethodCount());
    // Bands of at most 1 MiB a side: the pictures are never whole in memory.
    const int bandRows =
        static_cast<int>(std::clamp<std::int64_t>(kEvaluationBandBytes / (std::int64_t{width} * 4), 1, height));
    TBitmap leftBand, rightBand;
    for (int top = 0; top < height; top += bandRows) {
        progress.Show(top, height);
        const int rows = std::min(bandRows, height - top);
        if (leftBand.Height() != rows) {
            leftBand.SetSizeForOverwrite(width, rows);
            rightBand.SetSizeForOverwrite(width, rows);
        }
        left.Read(leftBand);
        try {
            right.Read(rightBand);
        } catch (const PlatformError&) {
            leftFirst(std::current_exception());
        }
        evaluation.AddRows(leftBand, rightBand);
    }
    const auto rows = evaluation.Result();
    return call.json ? QualityJson(rows) : QualityTable(rows);
}

bool IsEvaluateCall(const std::vector<std::string>& arguments)
{
    // After "--" every argument is a file name, also one called --evaluate.
    const auto end = std::find(arguments.begin(), arguments.end(), "--");
    return std::find(arguments.begin(), end, "--evaluate") != end;
}

EvaluateCall ParseEvaluateCall(const std::vector<std::string>& arguments)
{
    EvaluateCall call;
    std::vector<std::string> pictures;
    const auto value = [&](std::size_t& i, const std::string& option) -> std::string {
        const std::string& argument = arguments[i];
        if (argument.size() > option.size() && argument.compare(0, option.size() + 1, option + "=") == 0)
            return argument.substr(option.size() + 1);
        if (argument.size() > 2 && option == "-j" && argument.compare(0, 2, "-j") == 0) return argument.substr(2);
        if (i + 1 >= arguments.size()) throw UsageError(option + " needs a value");
        return arguments[++i];
    };
    const auto is = [](const std::string& argument, const char* option) {
        const std::string name = option;
        return argument == name || argument.compare(0, name.size() + 1, name + "=") == 0;
    };
    bool namesOnly = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (namesOnly) {
            pictures.push_back(argument);
            continue;
        }
        if (argument == "--") {
            namesOnly = true;
            continue;
        }
        if (argument == "--evaluate") continue;
        if (argument == "--json") {
            call.json = true;
        } else if (argument == "--swap") {
            call.swap = true;
        } else if (is(argument, "--glasses")) {
            const std::string name = value(i, "--glasses");
            const methods::GlassesInfo* glasses = methods::FindGlasses(name);
            if (!glasses) throw UsageError("--glasses must be red-cyan, green-magenta or amber-blue, not '" + name + "'");
            call.glasses = glasses->glasses;
        } else if (is(argument, "--matrix")) {
            call.matrix = ReadMatrixFile(value(i, "--matrix"));
        } else if (argument.compare(0, 2, "-j") == 0 || is(argument, "--jobs")) {
            const std::string jobs = value(i, argument.compare(0, 2, "-j") == 0 ? "-j" : "--jobs");
            char* end = nullptr;
            const long n = std::strtol(jobs.c_str(), &end, 10);
            if (jobs.empty() || *end != '\0' || n < 1 || n > 1024)
                throw UsageError("-j must be a whole number from 1 to 1024, not '" + jobs + "'");
            call.jobs = static_cast<int>(n);
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            throw UsageError("--evaluate takes LEFT RIGHT and only --glasses, --matrix, --swap, --json and -j, not '" +
                             argument + "'");
        } else {
            pictures.push_back(argument);
        }
    }
    if (pictures.size() != 2)
        throw UsageError("--evaluate expected two pictures, LEFT and RIGHT, got " + std::to_string(pictures.size()));
    call.left = pictures[0];
    call.right = pictures[1];
    return call;
}

std::string EvaluateHelpText()
{
    return "\n"
           "Measured quality:\n"
           "  zorvel-cli --evaluate LEFT RIGHT [--glasses G] [--matrix FILE] [--swap] [--json] [-j N]\n"
           "                       makes the pair's anaglyph with every method and reports,\n"
           "                       under a viewing model (an sRGB LCD, Kodak Wratten lenses,\n"
           "                       the CIE 1931 observer), each eye's crosstalk in %, the\n"
           "                       colour error CIEDE2000 (mean, 95th percentile) and the\n"
           "                       rivalry (mean L* gap between the eyes); --json prints a\n"
           "                       list of objects; --matrix adds a row for those weights\n";
}

}  // namespace zorvel::cli
