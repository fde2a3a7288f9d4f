#pragma once

#include <array>

#include <QImage>
#include <QPointF>
#include <QWidget>

#include "pipeline/CardBoxes.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace zorvel::studio {

// A card's scan with the two photographs' boxes drawn on it. A box is
// moved by dragging it and resized by dragging a corner; from the keyboard
// Space chooses the other box, the arrow keys move it (by 10 pixels of the
// scan with Shift) and with Ctrl they resize it.
class CardView : public QWidget {
    Q_OBJECT
public:
    explicit CardView(QWidget* parent = nullptr);

    // The scan's copy, each of whose pixels stands for factor x factor scan
    // pixels, and the scan's size: a box is kept inside it.
    void SetScan(const QImage& screen, int factor, int scanWidth, int scanHeight);
    int ScanWidth() const { return scanWidth_; }
    int ScanHeight() const { return scanHeight_; }
    void SetBoxes(const pipeline::CardBoxes& boxes);
    const pipeline::CardBoxes& Boxes() const { return boxes_; }
    int Selected() const { return selected_; }
    // Where a point of the scan (pixel centres at whole numbers) is drawn.
    QPointF ToView(double x, double y) const;

signals:
    // A box changed by the user.
    void BoxesEdited(const pipeline::CardBoxes& boxes);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double Scale() const;  // view pixels per scan pixel
    QPointF Origin() const;
    QPointF ToScan(QPointF view) const;
    void Edit(const cards::CardBox& box);

    QImage screen_;
    int factor_ = 1;
    int scanWidth_ = 0, scanHeight_ = 0;
    pipeline::CardBoxes boxes_{};
    int selected_ = 0;
    // The drag: the box and corner held (-1: the whole box), where it began.
    int dragBox_ = -1;
    int dragCorner_ = -1;
    QPointF dragStart_;
    cards::CardBox boxAtPress_;
};

// The card's page of the window: its view, the boxes' numbers in scan
// pixels, and the buttons that make the pair, go back to the boxes found,
// or leave the card.
class CardPanel : public QWidget {
    Q_OBJECT
public:
    explicit CardPanel(QWidget* parent = nullptr);

    // A scan of scanWidth x scanHeight pixels and the boxes the search found;
    // boxes: the ones to start from (the found ones unless set by hand before).
    void SetScan(const QImage& screen, int factor, int scanWidth, int scanHeight, const pipeline::CardBoxes& found,
                 const pipeline::CardBoxes& boxes, bool byHand);
    // The boxes shown; set by hand, they are whole pixels, their turns as
    // zorvel-cli reads them back from the command line.
    const pipeline::CardBoxes& Boxes() const { return view_->Boxes(); }
    bool ByHand() const { return byHand_; }
    CardView& View() { return *view_; }
    void SetBusy(bool busy);

signals:
    void MakePairClicked();
    void LeaveClicked();

private:
    void ShowBoxes();
    void FromSpinBoxes();

    CardView* view_ = nullptr;
    std::array<std::array<QSpinBox*, 4>, 2> numbers_{};
    QLabel* turns_ = nullptr;
    QPushButton* makeButton_ = nullptr;
    QPushButton* foundButton_ = nullptr;
    pipeline::CardBoxes found_{};
    bool byHand_ = false;
    bool showing_ = false;  // the spin boxes being set, not edited
};

}  // namespace zorvel::studio
