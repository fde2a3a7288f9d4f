#pragma once

// Tests compare what we write and read with tools we did not write (djpeg,
// cjpeg, PIL, ImageMagick, strace). ./test.sh installs them, so under CI
// (the environment variable CI set) a missing tool means the comparison was
// lost: the test fails. Elsewhere it is skipped, with the tool named.

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace zorvel::testing {

inline bool UnderCi()
{
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

}  // namespace zorvel::testing

// Ends the test when the reference tool is not available: a failure under
// CI, a skip elsewhere. `what` names the tool and its package.
#define REQUIRE_REFERENCE_TOOL(available, what)                                                           \
    do {                                                                                                  \
        if (!(available)) {                                                                               \
            if (::zorvel::testing::UnderCi()) FAIL() << what << " is missing (./test.sh installs it)";    \
            GTEST_SKIP() << what << " is missing: nothing to compare with";                              \
        }                                                                                                 \
    } while (false)
