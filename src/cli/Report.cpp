#include "cli/Report.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/Error.h"

namespace zorvel::cli {

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

void ReportLine::AddJson(const std::string& key, const std::string& json)
{
    if (!fields_.empty()) fields_ += ",";
    fields_ += JsonString(key) + ":" + json;
}

void ReportLine::Add(const std::string& key, const std::string& text) { AddJson(key, JsonString(text)); }

void ReportLine::Add(const std::string& key, double number, int decimals)
{
    if (!std::isfinite(number)) return AddJson(key, "null");
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, number);
    // No "-0.000": JSON readers take it, people stumble over it.
    if (std::strspn(text, "-0.") == std::strlen(text) && text[0] == '-') return AddJson(key, text + 1);
    AddJson(key, text);
}

void ReportLine::Add(const std::string& key, long long number) { AddJson(key, std::to_string(number)); }

void AppendReportLine(const std::string& path, const std::string& line)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) throw PlatformError("Cannot write report \"" + path + "\". " + std::strerror(errno));
    // O_APPEND alone keeps lines whole on a local file system; the lock also
    // on a shared one (NFS), where appends of several machines may interleave.
    // It goes with the descriptor.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    ssize_t written;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    const int writeError = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(line.size()))
        throw PlatformError("Cannot write report \"" + path + "\". " +
                            (written < 0 ? std::strerror(writeError) : "the disk is full"));
}

}  // namespace zorvel::cli
