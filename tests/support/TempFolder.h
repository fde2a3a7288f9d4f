#pragma once

// A fresh private folder for one test, removed with everything in it when the
// test ends, also when the test took away its own access rights to parts of it.

#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace zorvel::testing {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "zorvel-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder()
    {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
             it.increment(ignored))
            if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    std::string Path() const { return path_.string(); }
    const std::filesystem::path& Dir() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace zorvel::testing
