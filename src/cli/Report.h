#pragma once

#include <string>

namespace zorvel::cli {

// One line of --report: a JSON object whose fields keep the order they are
// added in.
class ReportLine {
public:
    void Add(const std::string& key, const std::string& text);
    void Add(const std::string& key, const char* text) { Add(key, std::string(text)); }
    void Add(const std::string& key, double number, int decimals);
    void Add(const std::string& key, long long number);
    // A value already in JSON (an array, an object).
    void AddJson(const std::string& key, const std::string& json);
    // The object and its newline.
    std::string Text() const { return "{" + fields_ + "}\n"; }

private:
    std::string fields_;
};

// Text as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// Appends a line to the report file (made when missing) with one write, so
// that lines of pairs made at once, also by other processes, never mix.
// Throws PlatformError when the file cannot be written.
void AppendReportLine(const std::string& path, const std::string& line);

}  // namespace zorvel::cli
