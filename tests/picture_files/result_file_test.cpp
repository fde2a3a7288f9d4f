#include <gtest/gtest.h>

#include "picture_files/ResultFile.h"

namespace zorvel {
namespace {

TEST(ResultFileTest, BmpSuffixIsAppendedOnlyWhenMissing)
{
    struct Case {
        const char* chosen;
        const char* written;
    };
    const Case cases[] = {
        {"/out/stereo", "/out/stereo.bmp"},
        {"/out/stereo.bmp", "/out/stereo.bmp"},
        {"/out/stereo.BMP", "/out/stereo.BMP"},
        {"/out/stereo.Bmp", "/out/stereo.Bmp"},
        {"/out/stereo.jpg", "/out/stereo.jpg.bmp"},
        {"/out/stereobmp", "/out/stereobmp.bmp"},
        {"/out/.bmp", "/out/.bmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(WithBmpSuffix(c.chosen), c.written) << c.chosen;
}

}  // namespace
}  // namespace zorvel
