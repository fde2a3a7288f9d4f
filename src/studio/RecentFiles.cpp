/*
 * Keeps the recently opened entries in the settings as one array, with each element holding a
 * "files" string list, and builds the "Open recent" menu from that array. Add, Remove and Clear
 * each read the whole list through Entries, change it in memory and write it back through Store.
 * The menu rebuilds its actions from the list each time it is about to show. Choosing an entry
 * first checks that its files exist. If one is gone, the entry is removed, the menu is rebuilt and
 * Missing is emitted.
 */
#include "studio/RecentFiles.h"

#include <algorithm>

#include <QFileInfo>
#include <QSettings>

namespace zorvel::studio {

namespace {

// Entries and Store both use this array name, so a different name would no longer find lists
// stored under this one.
const char* const kGroup = "recentFiles";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// "l.jpg + r.jpg" for a pair, the file's name for one file; the folder is in
// the tooltip.
QString EntryText(const RecentFiles::Entry& files)
{
    // Only the file names are joined here. The full paths go to the action's tooltip and status
    // tip in Rebuild.
    QStringList names;
    for (const std::string& file : files) names << QFileInfo(Q(file)).fileName();
    return names.join(QStringLiteral(" + "));
}

}  // namespace

std::vector<RecentFiles::Entry> RecentFiles::Entries() const
{
    std::vector<Entry> entries;
    // beginReadArray returns the stored size. Reading stops after kMaxEntries kept entries, and
    // any element without exactly one or two files is skipped, so the result has at most eight
    // entries of the shapes the window opens.
    const int count = settings_.beginReadArray(QString::fromLatin1(kGroup));
    for (int i = 0; i < count && static_cast<int>(entries.size()) < kMaxEntries; ++i) {
        settings_.setArrayIndex(i);
        Entry files;
        for (const QString& file : settings_.value(QStringLiteral("files")).toStringList())
            files.push_back(file.toStdString());
        if (files.size() == 1 || files.size() == 2) entries.push_back(files);
    }
    settings_.endArray();
    return entries;
}

void RecentFiles::Add(const Entry& files)
{
    std::vector<Entry> entries = Entries();
    // Entries are equal only when they hold the same files in the same order. For example, list
    // [B, A, C] with Add(A) becomes [B, C] after the erase and [A, B, C] after the insert.
    entries.erase(std::remove(entries.begin(), entries.end(), files), entries.end());
    entries.insert(entries.begin(), files);
    if (static_cast<int>(entries.size()) > kMaxEntries) entries.resize(kMaxEntries);
    Store(entries);
}

void RecentFiles::Remove(const Entry& files)
{
    std::vector<Entry> entries = Entries();
    entries.erase(std::remove(entries.begin(), entries.end(), files), entries.end());
    Store(entries);
}

void RecentFiles::Clear() { Store({}); }

void RecentFiles::Store(const std::vector<Entry>& entries)
{
    // Removing the group first clears elements left over from a longer earlier list, which writing
    // the new size alone would leave behind.
    settings_.remove(QString::fromLatin1(kGroup));
    settings_.beginWriteArray(QString::fromLatin1(kGroup), static_cast<int>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        settings_.setArrayIndex(static_cast<int>(i));
        QStringList files;
        for (const std::string& file : entries[i]) files << Q(file);
        settings_.setValue(QStringLiteral("files"), files);
    }
    settings_.endArray();
}

RecentFilesMenu::RecentFilesMenu(RecentFiles& recent, QWidget* parent)
    : QMenu(tr("Open &recent"), parent), recent_(recent)
{
    setObjectName(QStringLiteral("recentMenu"));
    // Rebuilding before each show picks up entries added or removed since the last build.
    connect(this, &QMenu::aboutToShow, this, &RecentFilesMenu::Rebuild);
    Rebuild();
}

void RecentFilesMenu::Rebuild()
{
    clear();
    const std::vector<RecentFiles::Entry> entries = recent_.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The entry is copied so that the action's lambda owns its own files after the local
        // vector is gone.
        const RecentFiles::Entry files = entries[i];
        // &1 to &8: each entry has its own key.
        QAction* action = addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(EntryText(files)), this,
                                    [this, files] { Choose(files); });
        action->setObjectName(QStringLiteral("recentAction%1").arg(i + 1));
        QStringList paths;
        for (const std::string& file : files) paths << Q(file);
        action->setToolTip(paths.join(QLatin1Char('\n')));
        action->setStatusTip(paths.join(QStringLiteral(" + ")));
    }
    if (!entries.empty()) addSeparator();
    QAction* clearList = addAction(tr("&Clear the list"), this, [this] {
        recent_.Clear();
        Rebuild();
    });
    clearList->setObjectName(QStringLiteral("clearRecentAction"));
    // With no entries, the menu holds only this action, disabled.
    clearList->setEnabled(!entries.empty());
}

void RecentFilesMenu::Choose(const RecentFiles::Entry& files)
{
    for (const std::string& file : files) {
        // Each file is checked in turn, and the first one that is not a regular file stops the
        // search. Rebuild runs before Missing, so whatever handles the signal sees the menu
        // without the entry.
        if (!QFileInfo(Q(file)).isFile()) {
            recent_.Remove(files);
            Rebuild();
            emit Missing(files, Q(file));
            return;
        }
    }
    emit Chosen(files);
}

}  // namespace zorvel::studio
