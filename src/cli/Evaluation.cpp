#include "cli/Evaluation.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/CommandLine.h"
#include "cli/PictureInput.h"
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

std::string EvaluationReport(const EvaluateCall& call, int threads)
{
    std::string leftPath = call.left, rightPath = call.right;
    if (call.swap) std::swap(leftPath, rightPath);
    const auto read = [](const std::string& path) {
        try {
            return ReadWholePicture(path);
        } catch (const PlatformError& error) {
            throw PlatformError(path + ": " + error.what());
        }
    };
    const TBitmap left = read(leftPath);
    const TBitmap right = read(rightPath);
    if (left.Width() != right.Width() || left.Height() != right.Height())
        throw PlatformError(leftPath + ", " + rightPath + ": the pictures differ in size: " +
                            std::to_string(left.Width()) + " x " + std::to_string(left.Height()) + " and " +
                            std::to_string(right.Width()) + " x " + std::to_string(right.Height()) + " pixels");
    const auto rows = methods::EvaluateMethods(left, right, call.glasses, call.matrix, threads);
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
