// How zorvel-cli writes its results: what reaches the disk and when, and
// what is left when a write cannot finish.

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliTestSupport.h"

namespace zorvel::testing {
namespace {

class CliWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteBmp32File(Scene(40, 30, 1), dir / "left.bmp");
        WriteBmp32File(Scene(40, 30, 2), dir / "right.bmp");
    }
    TempFolder dir;
};

// The new file is flushed before it replaces the old one and the folder
// after that, so that a power cut leaves one of the two whole: seen in the
// system calls the real program makes (strace).
TEST_F(CliWrites, ResultReachesTheDiskBeforeAndAfterTheRename)
{
    if (std::system("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot trace here";
    WriteText(dir / "out.bmp", "previous");
    const std::string log = dir / "strace.log";
    const std::string command = "strace -f -y -o '" + log + "' -e 'trace=/^(fsync|fdatasync|rename.*)$' " +
                                ZORVEL_CLI_PATH + " '" + dir / "left.bmp" + "' '" + dir / "right.bmp" + "' -o '" +
                                dir / "out.bmp" + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::vector<std::string> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(" = 0") != std::string::npos) calls.push_back(line);
    // renameat(3</folder>, ".temporary", 3</folder>, "out.bmp") = 0, or rename("/folder/.temporary", "/folder/out.bmp")
    const std::regex rename(R"re(rename[a-z0-9]*\((?:\d+<([^>]*)>, )?"([^"]*)", (?:\d+<[^>]*>, )?"([^"]*)")re");
    std::size_t renamed = calls.size();
    std::string temporary;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        std::smatch m;
        if (std::regex_search(calls[i], m, rename) && m[3].str().find("out.bmp") != std::string::npos) {
            renamed = i;
            temporary = m[2].str().substr(m[2].str().find_last_of('/') + 1);
        }
    }
    ASSERT_LT(renamed, calls.size()) << "no rename onto out.bmp in:\n" << ReadText(log);
    const auto flushed = [&](std::size_t from, std::size_t to, const std::string& pathEnd) {
        for (std::size_t i = from; i < to; ++i)
            if (calls[i].find("sync(") != std::string::npos &&
                calls[i].find(pathEnd + ">)") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(flushed(0, renamed, "/" + temporary)) << "the new file is not flushed before the rename:\n" << ReadText(log);
    EXPECT_TRUE(flushed(renamed + 1, calls.size(), dir.Path())) << "the folder is not flushed after the rename:\n"
                                                                   << ReadText(log);
    EXPECT_EQ(ReadBytes(dir / "out.bmp").size(), 54u + 40 * 30 * 4);
}

}  // namespace
}  // namespace zorvel::testing
