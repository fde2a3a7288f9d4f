#pragma once

#include <vector>

#include "pipeline/PairFolders.h"

namespace zorvel::pipeline {

// Refuses, with PairListError, a run that would lose a result or read one
// instead of the user's picture: two pairs whose results are one file, or a
// result that is a picture of another pair. Names are compared as files, not
// as text: "dup.bmp", "./dup.bmp", a symbolic link to it and a hard link of
// it are one file. A pair whose result replaces one of its own pictures is
// fine: it reads them before it writes.
void CheckOutputs(const std::vector<PairNames>& pairs);

}  // namespace zorvel::pipeline
