#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace zorvel::testing {

// The test double of the dialogs: a test scripts what the user answers and
// afterwards reads what was shown, in order. Every box or dialog shown is
// logged as "kind: text"; a dialog with no scripted answer is logged with
// "(unscripted)" and cancelled, so a test that forgot one fails its log check.
class ScriptedDialogs : public Dialogs {
public:
    std::deque<bool> confirmAnswers;
    std::deque<std::optional<OpenPictureChoice>> openPictureAnswers;
    std::deque<std::optional<std::string>> saveAnswers;
    std::deque<std::vector<std::string>> openFilesAnswers;
    std::deque<std::optional<std::string>> folderAnswers;
    // Runs when a plain message box is shown, as if the user did something
    // before pressing OK (used to click during a modal box).
    std::function<void(const std::string&)> onMessage;

    // Whether the desktop has a program to open files with ("no launcher" when false).
    bool launcherPresent = true;

    std::vector<std::string> log;
    std::vector<std::string> opened;  // files handed to the registered program

    void ShowMessage(const std::string& text) override
    {
        log.push_back("message: " + text);
        if (onMessage) onMessage(text);
    }
    void ShowError(const std::string& text) override { log.push_back("error: " + text); }
    bool Confirm(const std::string& text) override
    {
        if (confirmAnswers.empty()) {
            log.push_back("confirm (unscripted): " + text);
            return false;
        }
        log.push_back("confirm: " + text);
        const bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    std::optional<OpenPictureChoice> OpenPicture(const std::string& filter, int filterIndex) override
    {
        const std::string entry = "open-picture: " + filter + " #" + std::to_string(filterIndex);
        if (openPictureAnswers.empty()) {
            log.push_back("(unscripted) " + entry);
            return std::nullopt;
        }
        log.push_back(entry);
        auto answer = openPictureAnswers.front();
        openPictureAnswers.pop_front();
        return answer;
    }
    std::optional<std::string> SaveFile(const std::string& filter) override
    {
        const std::string entry = "save: " + filter;
        if (saveAnswers.empty()) {
            log.push_back("(unscripted) " + entry);
            return std::nullopt;
        }
        log.push_back(entry);
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    std::vector<std::string> OpenFiles(const std::string& filter, const std::string& title) override
    {
        const std::string entry = "open-files: " + filter + " / " + title;
        if (openFilesAnswers.empty()) {
            log.push_back("(unscripted) " + entry);
            return {};
        }
        log.push_back(entry);
        auto answer = openFilesAnswers.front();
        openFilesAnswers.pop_front();
        return answer;
    }
    std::optional<std::string> ChooseFolder(const std::string& title) override
    {
        const std::string entry = "folder: " + title;
        if (folderAnswers.empty()) {
            log.push_back("(unscripted) " + entry);
            return std::nullopt;
        }
        log.push_back(entry);
        auto answer = folderAnswers.front();
        folderAnswers.pop_front();
        return answer;
    }
    bool OpenWithRegisteredProgram(const std::string& fileName) override
    {
        if (!launcherPresent) {
            log.push_back("open (no launcher): " + fileName);
            return false;
        }
        log.push_back("open: " + fileName);
        opened.push_back(fileName);
        return true;
    }
};

}  // namespace zorvel::testing
