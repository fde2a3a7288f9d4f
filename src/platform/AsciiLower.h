#pragma once

#include <string>

namespace zorvel {

// A-Z lower-cased and every other byte kept, whatever the locale: how names
// and extensions are compared (a Turkish locale's tolower keeps 'I').
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string AsciiLower(std::string text)
{
    for (char& c : text) c = AsciiLower(c);
    return text;
}

}  // namespace zorvel
