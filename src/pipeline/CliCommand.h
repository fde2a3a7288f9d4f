#pragma once

#include <string>
#include <vector>

#include "pipeline/PairJob.h"

namespace zorvel::pipeline {

// The zorvel-cli call that makes the job's result into job.pair.output,
// starting with "zorvel-cli": only the options whose value differs from
// zorvel-cli's default. A job with the user's own matrix names the file that
// holds it in matrixFile (zorvel-cli reads weights from a file).
std::vector<std::string> CliArguments(const PairJob& job, const std::string& matrixFile = "");

// The same call as one line for a POSIX shell, an argument quoted where the
// shell would otherwise change it.
std::string CliCommandLine(const PairJob& job, const std::string& matrixFile = "");

// The options of the job's settings alone (method, offsets, layout,
// alignment, writing), as CliArguments gives them: what a batch adds to the
// pairs it names.
std::vector<std::string> CliSettingArguments(const PairJob& job, const std::string& matrixFile = "");

// Arguments as one line for a POSIX shell, quoted as CliCommandLine quotes.
std::string ShellLine(const std::vector<std::string>& args);

}  // namespace zorvel::pipeline
