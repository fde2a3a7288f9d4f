#pragma once

// Running the built zorvel-cli as a process, and the pictures it is given.

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/BmpWriter.h"
#include "platform/Bitmap.h"
#include "support/RecipePictures.h"
#include "support/TempFolder.h"
#include "workspace/Operations.h"
#include "workspace/QuickRecipe.h"

extern char** environ;

namespace zorvel::testing {

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    const std::string text = ReadText(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

struct Outcome {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string out;
    std::string err;

    std::vector<std::string> ErrorLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// Runs zorvel-cli with the arguments and the text on its standard input;
// its standard output and error go to files (not a terminal), which are read back.
// With a time limit, a run still going after that many seconds (one that
// blocks forever) is killed, and its status is -1.
inline Outcome RunCli(const std::vector<std::string>& arguments, const std::string& standardInput = "",
                      int limitSeconds = 0)
{
    const TempFolder streams;
    const std::string outPath = streams / "stdout";
    const std::string errPath = streams / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string inPath = streams / "stdin";
    std::ofstream(inPath, std::ios::binary) << standardInput;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
    std::vector<std::string> all{ZORVEL_CLI_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    Outcome outcome;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, ZORVEL_CLI_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << ZORVEL_CLI_PATH;
        return outcome;
    }
    int status = 0;
    if (limitSeconds > 0) {
        for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            if (waited == limitSeconds * 20) {
                ::kill(pid, SIGKILL);
                ADD_FAILURE() << "zorvel-cli still ran after " << limitSeconds << " s: killed";
            }
            ::usleep(50000);
        }
    } else {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadText(outPath);
    outcome.err = ReadText(errPath);
    return outcome;
}

// A JPEG of the picture made by cjpeg (quality 90, 4:2:0, and any further
// options), through a PPM.
inline bool HaveCjpeg() { return std::system("command -v cjpeg >/dev/null 2>&1") == 0; }

inline void WriteJpeg(const TBitmap& picture, const std::string& path, const std::string& options = "")
{
    const std::string ppm = path + ".ppm";
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << picture.Width() << " " << picture.Height() << "\n255\n";
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) {
                const Color c = picture.Pixel(x, y);
                out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
            }
    }
    const std::string command = "cjpeg -quality 90 -sample 2x2 " + options + " '" + ppm + "' > '" + path + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cjpeg failed");
    std::filesystem::remove(ppm);
}

// Runs zorvel-cli with standard error on a terminal, and standard output too
// when asked: the exit status (-1 when it did not exit), and what reached the
// terminal.
struct TerminalRun {
    int status = -1;
    std::string shown;
};
inline TerminalRun RunOnTerminal(const std::vector<std::string>& arguments, bool outputToo)
{
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {-1, "(no terminal)"};
    const pid_t pid = fork();
    if (pid == 0) {
        if (outputToo) ::dup2(slave, STDOUT_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(master);
        std::vector<std::string> all{ZORVEL_CLI_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(ZORVEL_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(slave);
    TerminalRun run;
    char chunk[4096];
    for (ssize_t n; (n = ::read(master, chunk, sizeof chunk)) > 0;) run.shown.append(chunk, static_cast<std::size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

}  // namespace zorvel::testing
