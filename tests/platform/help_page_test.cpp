#include "platform/HelpPage.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace zorvel {
namespace {

// A prefix laid out like an installed one: bin/ and the help folder where
// the install puts it relative to bin/.
class HelpPageTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(bin_); }

    static std::string Touch(const fs::path& file)
    {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "<html></html>";
        return file.string();
    }

    testing::TempFolder prefix_{"zorvel-help"};
    const fs::path bin_ = prefix_.Dir() / "bin";
};

TEST_F(HelpPageTest, BesideTheProgramFirstThenWhereInstalled)
{
    const std::string beside = bin_.string() + "/help/help.htm";
    EXPECT_EQ(HelpPageName(bin_.string()), beside) << "neither exists: the name beside the program";

    const std::string installed = Touch(bin_ / kInstalledHelpFolder / "help.htm");
    EXPECT_EQ(fs::canonical(HelpPageName(bin_.string())), fs::canonical(installed));

    Touch(beside);
    EXPECT_EQ(HelpPageName(bin_.string()), beside);
}

TEST(HelpPageLayout, InstalledFolderIsRelativeToThePrograms)
{
    EXPECT_FALSE(fs::path(kInstalledHelpFolder).is_absolute()) << kInstalledHelpFolder;
    EXPECT_EQ(fs::path(kInstalledHelpFolder).filename(), "help");
}

}  // namespace
}  // namespace zorvel
