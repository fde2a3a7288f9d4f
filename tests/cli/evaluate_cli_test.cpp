#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"
#include "cli/Evaluation.h"
#include "methods/Evaluate.h"

namespace zorvel::cli {
namespace {

using namespace zorvel::testing;

// The report is the viewing model's figures of every method's own kernel:
// the same as the library gives for the pictures as read.
TEST(CliEvaluate, JsonIsEveryMethodsFiguresForTheGlasses)
{
    const TempFolder folder;
    const TBitmap left = Scene(40, 30, 1), right = Scene(40, 30, 2);
    WriteBmp32File(left, folder / "l.bmp");
    WriteBmp32File(right, folder / "r.bmp");

    const Outcome json = RunCli({"--evaluate", folder / "l.bmp", folder / "r.bmp", "--glasses", "amber-blue", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    const auto rows = methods::EvaluateMethods(left, right, methods::Glasses::AmberBlue, std::nullopt, 1);
    EXPECT_EQ(json.out, QualityJson(rows));
    for (const methods::MethodInfo& method : methods::AllMethods())
        EXPECT_NE(json.out.find("{\"method\": \"" + std::string(method.name) + "\", \"glasses\": \"amber-blue\""),
                  std::string::npos)
            << method.name;

    // Swapped, the report is the other way round's; the table is for people.
    const Outcome table = RunCli({"--evaluate", folder / "l.bmp", folder / "r.bmp", "--swap", "-j", "2"});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, QualityTable(methods::EvaluateMethods(right, left, methods::Glasses::RedCyan,
                                                               std::nullopt, 1)));
}

TEST(CliEvaluate, WrongCallsAndUnreadablePictures)
{
    const TempFolder folder;
    WriteBmp32File(Scene(40, 30, 1), folder / "l.bmp");
    WriteBmp32File(Scene(41, 30, 2), folder / "wide.bmp");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"--evaluate", folder / "l.bmp"}, 2, "--evaluate expected two pictures, LEFT and RIGHT, got 1"},
        {{"--json", folder / "l.bmp", folder / "l.bmp", "-o", folder / "x.bmp"}, 2, "unknown option '--json'"},
        {{"--evaluate", folder / "l.bmp", folder / "l.bmp", "-o", folder / "x.bmp"}, 2, "not '-o'"},
        {{"--evaluate", folder / "l.bmp", folder / "l.bmp", "--glasses", "red-blue"}, 2, "not 'red-blue'"},
        {{"--evaluate", folder / "l.bmp", folder / "wide.bmp"}, 1, "Изображения должны иметь одинаковые размеры!"},
        {{"--evaluate", folder / "l.bmp", folder / "missing.bmp"}, 1, "missing.bmp"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = RunCli(c.arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments.back() << ": " << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_TRUE(outcome.out.empty()) << outcome.out;
    }
}

}  // namespace
}  // namespace zorvel::cli
