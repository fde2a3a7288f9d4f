#include "windows/Unit2.h"

#include <QAbstractButton>
#include <QCollator>
#include <QListWidget>
#include <QStyledItemDelegate>

#include "picture_files/SourcePictures.h"
#include "platform/Error.h"
#include "ui_Unit2.h"
#include "windows/Unit1.h"

namespace zorvel {

namespace {

// The platform's error for an index past the end of a list (items may be
// deleted while a run processes events).
std::string ItemName(const QListWidget& list, int index)
{
    if (index < 0 || index >= list.count())
        throw PlatformError("List index out of bounds (" + std::to_string(index) + ")");
    return list.item(index)->text().toStdString();
}

// Items as high as the layout makes them, whatever the font.
class ItemHeightDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(kListItemHeight);
        return size;
    }
};

void RemoveSelected(QListWidget& list)
{
    const QList<QListWidgetItem*> selected = list.selectedItems();
    if (selected.isEmpty()) return;
    delete selected.front();
    // Qt moves the current row to a neighbour; nothing stays selected, so a
    // second click does not delete that neighbour.
    list.clearSelection();
}

}  // namespace

void InsertSorted(QListWidget& list, const QString& text)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    int low = 0;
    int high = list.count();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (collator.compare(text, list.item(middle)->text()) < 0)
            high = middle;
        else
            low = middle + 1;
    }
    list.insertItem(low, text);
}

TForm2::TForm2(Workspace& workspace, Dialogs& dialogs, TForm1& form1, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TForm2>()), workspace_(workspace), dialogs_(dialogs), form1_(form1)
{
    ui_->setupUi(this);
    setFixedSize(561, 395);
    setFont(WindowFont());
    move(262, 161);
    // The program ends with the main window, whether this one is open or not.
    setAttribute(Qt::WA_QuitOnClose, false);
    for (QListWidget* list : {ui_->ListBox1, ui_->ListBox2}) {
        list->setItemDelegate(new ItemHeightDelegate(list));
        list->setUniformItemSizes(true);
    }

    Connect("Button1", &TForm2::Button1Click);
    Connect("Button2", &TForm2::Button2Click);
    Connect("Button3", &TForm2::Button3Click);
    Connect("Button4", &TForm2::Button4Click);
    Connect("Button5", &TForm2::Button5Click);
}

TForm2::~TForm2() = default;

void TForm2::Connect(const QString& name, void (TForm2::*command)())
{
    auto* button = Control<QAbstractButton>(name);
    Q_ASSERT(button);
    connect(button, &QAbstractButton::clicked, this,
            [this, command] { form1_.RunCommand([this, command] { (this->*command)(); }); });
}

void TForm2::AddFiles(QListWidget& list)
{
    for (const std::string& file : dialogs_.OpenFiles(kAddFilesFilter, kAddFilesTitle))
        InsertSorted(list, QString::fromStdString(file));
}

void TForm2::Button1Click() { AddFiles(*ui_->ListBox1); }

void TForm2::Button4Click() { AddFiles(*ui_->ListBox2); }

void TForm2::Button2Click() { RemoveSelected(*ui_->ListBox1); }

void TForm2::Button5Click() { RemoveSelected(*ui_->ListBox2); }

// ---- batch run ------------------------------------------------------------

void TForm2::Button3Click()
{
    if (!dialogs_.Confirm(kBatchQuestion)) return;
    if (ui_->ListBox1->count() != ui_->ListBox2->count()) {
        dialogs_.ShowMessage(kBatchCountMessage);
        return;
    }
    form1_.raise();
    form1_.activateWindow();
    form1_.LockMainControls(false);
    ++runDepth_;
    ++runsStarted_;
    const int count = ui_->ListBox1->count();
    try {
        for (int i = 0; i < count; ++i) RunPair(i);
    } catch (...) {
        // An error ends the run: its message first, then the run is closed
        // as a finished one is, without the closing message.
        form1_.ShowCurrentError();
        EndRun();
        return;
    }
    EndRun();
    dialogs_.ShowMessage(kBatchDoneMessage);
}

// The wizard's recipe on one pair, through the main window's own commands.
void TForm2::RunPair(int index)
{
    Workspace& ws = workspace_;
    const std::string left = ItemName(*ui_->ListBox1, index);
    const std::string right = ItemName(*ui_->ListBox2, index);

    // A run started from inside one of this pair's passes loads its own
    // pairs into the slots; this pair is then made again, so that its file
    // holds its own pictures. Only a new click can start another run.
    for (;;) {
        const unsigned runsBefore = runsStarted_;
        // That run also empties the names when it ends: they are set again
        // for every attempt, each just before the step that reads it. The
        // loads themselves do not yield.
        ws.BatchLeftName = left;
        ws.BatchRightName = right;
        form1_.Click("Button1");
        form1_.Click("Button2");
        // A right picture of another size has been refused with its message;
        // the pair is skipped rather than joined with an earlier picture.
        if (!form1_.RightPictureAccepted()) return;

        form1_.ClickRecipe(kQuickRecipe);
        if (runsStarted_ != runsBefore) continue;

        ws.BatchOutputName = PairOutputName(left, right);
        form1_.Click("Button8");
        return;
    }
}

void TForm2::EndRun()
{
    // Without batch names the loads and Choose file show their dialogs again.
    Workspace& ws = workspace_;
    ws.BatchLeftName.clear();
    ws.BatchRightName.clear();
    ws.BatchOutputName.clear();
    // A run that ended inside another leaves the main window locked for it.
    if (--runDepth_ == 0) form1_.LockMainControls(true);
    raise();
    activateWindow();
}

}  // namespace zorvel
