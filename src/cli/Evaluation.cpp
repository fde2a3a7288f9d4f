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
#include "cli/OptionTable.h"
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

EvaluateCall EvaluateCallOf(const CommandLine& line)
{
    EvaluateCall call;
    call.left = line.pictures.at(0);
    call.right = line.pictures.at(1);
    call.glasses = line.recipe.method.glasses;
    call.matrix = line.recipe.method.matrix;
    call.swap = line.recipe.swap;
    call.json = line.json;
    call.jobs = line.jobs;
    return call;
}

EvaluateCall ParseEvaluateCall(const std::vector<std::string>& arguments)
{
    return EvaluateCallOf(ParseCommandLine(arguments, Command::Evaluate));
}

std::string EvaluateHelpText() { return HelpSectionText(Section::Evaluate); }

}  // namespace zorvel::cli
