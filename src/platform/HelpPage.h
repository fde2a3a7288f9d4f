#pragma once

#include <string>

namespace zorvel {

// The installed help folder relative to the installed program's folder
// (for example "../share/zorvel/help"), from the build's install layout.
extern const char* const kInstalledHelpFolder;

// The help page for a program in programFolder: help/help.htm beside the
// program (the build folder, a copied folder), else the installed one found
// relative to the program, so an installed tree still finds it after being
// moved. When neither exists, the name beside the program.
std::string HelpPageName(const std::string& programFolder);

}  // namespace zorvel
