#pragma once

#include <string>
#include <vector>

#include <QMenu>

class QSettings;

namespace zorvel::studio {

// The pairs and stereo files opened last, newest first, kept in the settings
// so that the next start lists them too. An entry is the files of one open:
// one file holding both views, or the left and the right picture.
class RecentFiles {
public:
    static constexpr int kMaxEntries = 8;
    using Entry = std::vector<std::string>;

    explicit RecentFiles(QSettings& settings) : settings_(settings) {}

    std::vector<Entry> Entries() const;
    // Puts the entry first; an equal entry further down goes.
    void Add(const Entry& files);
    void Remove(const Entry& files);
    void Clear();

private:
    void Store(const std::vector<Entry>& entries);
    QSettings& settings_;
};

// The "Open recent" menu: rebuilt from the list each time it opens. Choosing
// an entry whose files are all there emits Chosen; when one of them is gone,
// the entry leaves the list and Missing names that file.
class RecentFilesMenu : public QMenu {
    Q_OBJECT
public:
    RecentFilesMenu(RecentFiles& recent, QWidget* parent);
    // Rebuilds the actions now (also done before the menu shows).
    void Rebuild();

signals:
    void Chosen(const std::vector<std::string>& files);
    void Missing(const std::vector<std::string>& files, const QString& missingFile);

private:
    void Choose(const RecentFiles::Entry& files);
    RecentFiles& recent_;
};

}  // namespace zorvel::studio
