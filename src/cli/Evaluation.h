#pragma once

#include <cstdint>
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

// Reads an --evaluate call (argv[1] on) with the option table's options of
// that command. Throws UsageError for anything else than LEFT RIGHT,
// --glasses, --matrix, --swap, --json and -j; after "--" every argument is a
// picture.
EvaluateCall ParseEvaluateCall(const std::vector<std::string>& arguments);

// The evaluation a parsed call of command Evaluate asks for.
struct CommandLine;
EvaluateCall EvaluateCallOf(const CommandLine& line);

// The lines --help gives for --evaluate.
std::string EvaluateHelpText();

// The report of --evaluate: a table for people, or a JSON list of objects
// with method, glasses, crosstalk_left_pct, crosstalk_right_pct,
// delta_e_mean, delta_e_p95 and rivalry_mean.
std::string QualityTable(const std::vector<methods::MethodQuality>& rows);
std::string QualityJson(const std::vector<methods::MethodQuality>& rows);

// Reads both pictures (exchanged with --swap) in bands of at most
// kEvaluationBandBytes (1 MiB) a side, checks their sizes as the window does and
// returns the report; with drawProgress, a progress line on standard error
// while it works. Throws PlatformError naming the file that cannot be read
// (the left one's error first, as if each were read whole in turn), or the
// size mismatch.
inline constexpr std::int64_t kEvaluationBandBytes = std::int64_t{1} << 20;
std::string EvaluationReport(const EvaluateCall& call, int threads, bool drawProgress = false);

}  // namespace zorvel::cli
