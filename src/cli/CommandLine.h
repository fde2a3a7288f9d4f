#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/PictureFormats.h"
#include "formats/StereoFiles.h"
#include "methods/Methods.h"
#include "pipeline/CardBoxes.h"
#include "pipeline/PairSettings.h"
#include "workspace/QuickRecipe.h"

namespace zorvel::cli {

// A call that cannot be carried out as written: exit status 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// The settings of one pair, as the pipeline takes them.
using pipeline::AlignSettings;
using pipeline::kMaxOffset;
using pipeline::kMinOffset;
using pipeline::kStandardStream;
using pipeline::OutputSettings;
using pipeline::RecipeSettings;
using pipeline::StereoSettings;

inline constexpr int kMaxJobs = 1024;
// --wiggle-ms: how long each view of a wiggle shows.
inline constexpr int kMinWiggleMs = 20;
inline constexpr int kMaxWiggleMs = 10000;
inline constexpr int kMaxWindowMargin = 100;

enum class Command { Run, Help, Version, Evaluate };

// How --left-dir and --right-dir pair their pictures.
enum class Match { Position, Name };

inline constexpr int kMaxShards = 1000000;

struct CommandLine {
    Command command = Command::Run;
    RecipeSettings recipe;
    OutputSettings results;
    StereoSettings stereo;
    std::vector<std::string> pictures;  // LEFT RIGHT of a single pair, or one file holding both
    std::vector<std::string> stereoFiles;  // several names, each a file holding both views
    std::string stereoDir;              // --dir: a folder of files holding both views
    std::string output;                 // -o, for a single pair
    std::string pairsFile;              // --pairs
    std::string leftDir;                // --left-dir
    std::string rightDir;               // --right-dir
    std::string card;                   // --card: a stereograph card's scan
    std::optional<pipeline::CardBoxes> cardBoxes;  // --card-boxes
    AlignSettings align;
    std::string report;                 // --report
    int jobs = 0;                       // -j; 0: one per core
    bool quiet = false;
    std::string outDir;                 // --out-dir: results without a name of their own
    Match match = Match::Position;      // --match
    int shardIndex = -1;                // --shard K/N: K, or -1
    int shardCount = 0;                 // --shard K/N: N
    int shardCountOnly = 0;             // --shard-count N, with a scheduler's index
    bool skipExisting = false;          // --skip-existing
    std::string matrixFile;             // --matrix, read into recipe.method.matrix
    bool outputLayoutGiven = false;     // --output-layout, into results.layout
    bool json = false;                  // --evaluate --json
};

// The settings a result depends on, as one line of text: --skip-existing
// trusts a result only when it was made with the same text. It is made of
// the options marked as changing the result in the option table.
std::string SettingsKey(const CommandLine& line);

// Reads the arguments (argv[1] on), by the option table. Throws UsageError
// naming the argument at fault: an unknown option, a missing or malformed
// value, a value out of its range, or a combination of pair sources that
// does not make sense. Reads the --matrix file, and throws UsageError for
// one that cannot be read. --evaluate anywhere before "--" makes the call
// an evaluation (command Evaluate): two pictures and that command's options.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
// The command of a call: Evaluate when one of the arguments before any "--"
// is --evaluate, else Run.
Command CommandOfArguments(const std::vector<std::string>& arguments);
// The arguments read as the given command's call (Run or Evaluate).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, Command command);

// Reads a --matrix file: a regular file of at most 1 MiB, refused at once otherwise.
// Throws UsageError when it cannot be read or holds no weights.
methods::MethodMatrix ReadMatrixFile(const std::string& path);

// Whether the name is that of a file holding both views by its extension
// (.mpo, .jps, any letter case).
bool IsStereoFileName(const std::string& name);

// The warning for a pair LEFT RIGHT of which a picture holds a stereo pair
// by itself (two MPO files given with -o): its first picture is used. Empty
// when there is nothing to warn about.
std::string StereoPairWarning(const CommandLine& line);

// The text of --help, from the option table (without the evaluation's part).
std::string HelpText();

}  // namespace zorvel::cli
