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

}  // namespace zorvel::pipeline
