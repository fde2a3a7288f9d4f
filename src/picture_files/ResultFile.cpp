#include "picture_files/ResultFile.h"

#include <algorithm>
#include <cctype>

#include "platform/BmpWriter.h"

namespace zorvel {

std::string WithBmpSuffix(const std::string& chosenName)
{
    static const std::string suffix = ".bmp";
    if (chosenName.size() >= suffix.size() &&
        std::equal(suffix.begin(), suffix.end(), chosenName.end() - static_cast<long>(suffix.size()),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        return chosenName;
    return chosenName + suffix;
}

void WriteResultFile(const TBitmap& result, const std::string& fileName) { WriteBmp32File(result, fileName); }

}  // namespace zorvel
