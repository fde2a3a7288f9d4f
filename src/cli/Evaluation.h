#pragma once

#include <optional>
#include <string>
#include <vector>

#include "methods/Evaluate.h"
#include "methods/Methods.h"
#include "platform/Bitmap.h"

// zorvel-cli --evaluate LEFT RIGHT: every method's measured quality on a pair.
namespace zorvel::cli {

struct EvaluateCall {
    std::string left, right;
    methods::Glasses glasses = methods::Glasses::RedCyan;  // --glasses
    std::optional<methods::MethodMatrix> matrix;            // --matrix FILE: one more row
    bool swap = false;                                      // --swap
    bool json = false;                                      // --json
    int jobs = 0;                                           // -j; 0: one per core
};

// True when one of the arguments before any "--" is --evaluate.
bool IsEvaluateCall(const std::vector<std::string>& arguments);

// Reads an --evaluate call (argv[1] on). Throws UsageError for anything else
// than LEFT RIGHT, --glasses, --matrix, --swap, --json and -j; after "--"
// every argument is a picture.
EvaluateCall ParseEvaluateCall(const std::vector<std::string>& arguments);

// The lines --help gives for --evaluate.
std::string EvaluateHelpText();

// The report of --evaluate: a table for people, or a JSON list of objects
// with method, glasses, crosstalk_left_pct, crosstalk_right_pct,
// delta_e_mean, delta_e_p95 and rivalry_mean.
std::string QualityTable(const std::vector<methods::MethodQuality>& rows);
std::string QualityJson(const std::vector<methods::MethodQuality>& rows);

// Reads both pictures (exchanged with --swap), checks their sizes as the
// window does and returns the report. Throws PlatformError naming the file
// that cannot be read, or the size mismatch.
std::string EvaluationReport(const EvaluateCall& call, int threads);

}  // namespace zorvel::cli
