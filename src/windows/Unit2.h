#pragma once

#include <memory>
#include <string>

#include <QWidget>

#include "platform/Dialogs.h"

class QListWidget;

namespace Ui {
class TForm2;
}

namespace zorvel {

class TForm1;
struct Workspace;

inline constexpr const char* kBatchQuestion =
    "Мастер быстрого создания 3D изображения для пары \"красный + синий_зеленый\". Начать для всех файлов?";
inline constexpr const char* kBatchCountMessage = "Количество изображений в левом и правом списках должно совпадать!";
inline constexpr const char* kBatchDoneMessage = "Обработка завершена";
inline constexpr const char* kAddFilesFilter = "Windows Bitmap|*.bmp";
inline constexpr const char* kAddFilesTitle = "Добавить файлы";
inline constexpr int kListItemHeight = 13;

// Puts text into a list kept in the order of the locale's comparison that
// ignores letter case, after the items that compare equal to it.
void InsertSorted(QListWidget& list, const QString& text);

// The file list window: the left and right pictures of a batch run, paired by
// position. Created hidden; closing it only hides it, so the lists stay.
class TForm2 : public QWidget {
public:
    // The workspace is the main window's, which runs the batch's pairs.
    TForm2(Workspace& workspace, Dialogs& dialogs, TForm1& form1, QWidget* parent = nullptr);
    ~TForm2() override;

    void Button1Click();  // Add left
    void Button2Click();  // Remove left
    void Button3Click();  // Batch run
    void Button4Click();  // Add right
    void Button5Click();  // Remove right

    template <class T>
    T* Control(const QString& name) const { return findChild<T*>(name); }

private:
    void Connect(const QString& name, void (TForm2::*command)());
    void AddFiles(QListWidget& list);
    void RunPair(int index);
    void EndRun();

    std::unique_ptr<Ui::TForm2> ui_;
    Workspace& workspace_;
    Dialogs& dialogs_;
    TForm1& form1_;
    int runDepth_ = 0;          // batch runs in progress, one inside another
    unsigned runsStarted_ = 0;  // batch runs started so far
};

}  // namespace zorvel
