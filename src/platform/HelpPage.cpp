#include "platform/HelpPage.h"

#include <filesystem>
#include <system_error>

namespace zorvel {

const char* const kInstalledHelpFolder = ZORVEL_INSTALLED_HELP_FOLDER;

std::string HelpPageName(const std::string& programFolder)
{
    const std::string beside = programFolder + "/help/help.htm";
    const std::string installed = programFolder + "/" + kInstalledHelpFolder + "/help.htm";
    std::error_code error;
    if (!std::filesystem::exists(beside, error) && std::filesystem::exists(installed, error)) return installed;
    return beside;
}

}  // namespace zorvel
