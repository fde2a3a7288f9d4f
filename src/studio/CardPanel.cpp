/*
 * Shows a card's scan with the boxes of its two photographs and lets the user correct them by
 * mouse, keyboard or spin boxes. CardView maps scan pixels to view pixels through Scale and
 * Origin, turns presses, drags and keys into a candidate box, and passes it to Edit, which rounds
 * the pair with AsGiven and keeps it only if the pair still lies inside the scan. CardPanel holds
 * the view beside eight spin boxes and keeps both in step: BoxesEdited refreshes the numbers, and
 * a committed number goes back through the same rounding and scan check. The showing_ flag marks
 * spin-box changes made by the code so that they are not taken for edits.
 */
#include "studio/CardPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/Error.h"

namespace zorvel::studio {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kCornerReach = 10;  // view pixels from a corner that grab it

// Turns the throwing check into a yes or no, so that a rejected edit can simply be dropped.
bool InScan(const pipeline::CardBoxes& boxes, int width, int height)
{
    try {
        pipeline::CheckBoxesInScan(boxes, width, height);
        return true;
    } catch (const PlatformError&) {
        return false;
    }
}

// Whole pixels, and the turn as zorvel-cli reads it back from two decimals:
// what the command line says is exactly what the window cuts.
pipeline::CardBoxes AsGiven(pipeline::CardBoxes boxes)
{
    // Each box becomes whole pixels, at least 1 by 1, and its turn keeps two decimals, e.g. 1.236
    // degrees prints as "1.24" and reads back as 1.24, then is clamped to ±kMaxBoxDegrees.
    for (cards::CardBox& box : boxes) {
        box.x = std::round(box.x);
        box.y = std::round(box.y);
        box.width = std::max(1.0, std::round(box.width));
        box.height = std::max(1.0, std::round(box.height));
        char turn[32];
        std::snprintf(turn, sizeof turn, "%.2f", box.degrees);
        box.degrees = std::clamp(std::strtod(turn, nullptr), -pipeline::kMaxBoxDegrees, pipeline::kMaxBoxDegrees);
    }
    // Writing the boxes as text and parsing them again makes the result exactly what that text
    // gives back, not merely close to it.
    return pipeline::ParseCardBoxes(pipeline::CardBoxesText(boxes));
}

// The box resized by dragging corner (0 top left, clockwise) by (dx, dy)
// scan pixels, the opposite corner staying where it is.
cards::CardBox Resized(const cards::CardBox& box, int corner, double dx, double dy)
{
    // Corners are numbered 0 top left, 1 top right, 2 bottom right, 3 bottom left, so su is +1 for
    // a right-side corner and sv is +1 for a bottom corner.
    const double radians = box.degrees * kPi / 180, c = std::cos(radians), s = std::sin(radians);
    const double su = corner == 1 || corner == 2 ? 1 : -1, sv = corner >= 2 ? 1 : -1;
    // The corner diagonally opposite the one dragged; the new box is built out from it.
    const cards::Corner fixed = cards::CornersOfBox(box)[static_cast<std::size_t>((corner + 2) % 4)];
    // The drag is projected onto the box's own axes. With 0 degrees (c 1, s 0), dragging corner 2
    // by (5, -3) gives du 5 and dv -3, so a 100 x 50 box becomes 105 x 47.
    const double du = dx * c - dy * s, dv = dx * s + dy * c;
    cards::CardBox out = box;
    // A drag past the opposite corner does not flip the box; its side stops at 1 pixel.
    out.width = std::max(1.0, box.width + su * du);
    out.height = std::max(1.0, box.height + sv * dv);
    // u runs along (cos, -sin), v along (sin, cos).
    const double hu = su * out.width / 2, hv = sv * out.height / 2;
    // The centre lies half the new width and height from the fixed corner, towards the dragged
    // side.
    const double cx = fixed.x + hu * c + hv * s, cy = fixed.y - hu * s + hv * c;
    // With pixel centres at whole numbers, the first pixel's centre is (width - 1) / 2 before the
    // box's centre.
    out.x = cx - 0.5 * (out.width - 1);
    out.y = cy - 0.5 * (out.height - 1);
    return out;
}

}  // namespace

CardView::CardView(QWidget* parent) : QWidget(parent)
{
    // Strong focus lets the view take the arrow keys and Space after a click or Tab.
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(160, 120);
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    setPalette(dark);
}

void CardView::SetScan(const QImage& screen, int factor, int scanWidth, int scanHeight)
{
    screen_ = screen;
    factor_ = factor;
    scanWidth_ = scanWidth;
    scanHeight_ = scanHeight;
    update();
}

void CardView::SetBoxes(const pipeline::CardBoxes& boxes)
{
    boxes_ = boxes;
    update();
}

double CardView::Scale() const
{
    // Without an image there is nothing to fit, and the division by its size is skipped.
    if (screen_.isNull()) return 1;
    // The whole reduced copy fits the widget at the smaller of the two ratios; Origin centres it
    // along the other axis.
    return std::min(static_cast<double>(width()) / screen_.width(), static_cast<double>(height()) / screen_.height());
}

QPointF CardView::Origin() const
{
    const double scale = Scale();
    return QPointF((width() - screen_.width() * scale) / 2, (height() - screen_.height() * scale) / 2);
}

QPointF CardView::ToView(double x, double y) const
{
    // x + 0.5 turns a pixel centre into a distance from the scan's edge; dividing by factor gives
    // pixels of the copy. With factor 4 and scale 2, scan x 0 lands 0.25 view pixels right of the
    // origin.
    return Origin() + QPointF(x + 0.5, y + 0.5) / factor_ * Scale();
}

QPointF CardView::ToScan(QPointF view) const
{
    // The exact inverse of ToView, so a point pressed and mapped back comes out where it started.
    return (view - Origin()) / Scale() * factor_ - QPointF(0.5, 0.5);
}

void CardView::paintEvent(QPaintEvent*)
{
    if (screen_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(Origin(), QSizeF(screen_.width(), screen_.height()) * Scale()), screen_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colours[2] = {QColor(255, 60, 60), QColor(0, 220, 255)};
    for (int i = 0; i < 2; ++i) {
        QPolygonF outline;
        for (const cards::Corner& corner : cards::CornersOfBox(boxes_[static_cast<std::size_t>(i)]))
            outline << ToView(corner.x, corner.y);
        // The chosen box has a thicker outline, and a dashed one while the view has the focus to
        // show that the keys act on it.
        QPen pen(colours[i], i == selected_ ? 3 : 1.5);
        if (i == selected_ && hasFocus()) pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolygon(outline);
        painter.setBrush(colours[i]);
        // A 6 x 6 square on each corner marks where a resize can be grabbed.
        for (const QPointF& point : outline) painter.drawRect(QRectF(point - QPointF(3, 3), QSizeF(6, 6)));
    }
}

void CardView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || screen_.isNull()) return;
    dragBox_ = -1;
    // A corner first, then the inside of a box; the chosen box before the other.
    for (const int i : {selected_, 1 - selected_}) {
        const cards::PhotoCorners corners = cards::CornersOfBox(boxes_[static_cast<std::size_t>(i)]);
        for (int k = 0; k < 4; ++k) {
            const QPointF at = ToView(corners[static_cast<std::size_t>(k)].x, corners[static_cast<std::size_t>(k)].y);
            // kCornerReach is in view pixels, so a corner is as easy to grab at any zoom.
            if (QLineF(at, event->position()).length() <= kCornerReach) {
                dragBox_ = i;
                dragCorner_ = k;
                break;
            }
        }
        if (dragBox_ >= 0) break;
    }
    if (dragBox_ < 0)
        for (const int i : {selected_, 1 - selected_}) {
            QPolygonF outline;
            for (const cards::Corner& corner : cards::CornersOfBox(boxes_[static_cast<std::size_t>(i)]))
                outline << ToView(corner.x, corner.y);
            if (outline.containsPoint(event->position(), Qt::OddEvenFill)) {
                dragBox_ = i;
                dragCorner_ = -1;
                break;
            }
        }
    // A press outside both boxes changes nothing, not even the choice of box.
    if (dragBox_ < 0) return;
    selected_ = dragBox_;
    // The drag is measured from the press in scan pixels, and the box is kept as it was then.
    dragStart_ = ToScan(event->position());
    boxAtPress_ = boxes_[static_cast<std::size_t>(dragBox_)];
    setCursor(dragCorner_ < 0 ? Qt::SizeAllCursor : Qt::SizeFDiagCursor);
    update();
}

void CardView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragBox_ < 0) return;
    // Each move is applied to the box as pressed, not to the previous step, so rounding does not
    // add up and a refused step leaves nothing behind.
    const QPointF moved = ToScan(event->position()) - dragStart_;
    cards::CardBox box = boxAtPress_;
    if (dragCorner_ < 0) {
        box.x += moved.x();
        box.y += moved.y();
    } else {
        box = Resized(box, dragCorner_, moved.x(), moved.y());
    }
    Edit(box);
}

void CardView::mouseReleaseEvent(QMouseEvent*)
{
    // Any button's release ends the drag.
    dragBox_ = -1;
    unsetCursor();
}

void CardView::keyPressEvent(QKeyEvent* event)
{
    // Shift and Ctrl combine: Ctrl+Shift resizes by 10 pixels.
    const double step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    const bool resize = event->modifiers() & Qt::ControlModifier;
    cards::CardBox box = boxes_[static_cast<std::size_t>(selected_)];
    double dx = 0, dy = 0;
    switch (event->key()) {
    case Qt::Key_Space:
        selected_ = 1 - selected_;
        update();
        event->accept();
        return;
    case Qt::Key_Left: dx = -step; break;
    case Qt::Key_Right: dx = step; break;
    case Qt::Key_Up: dy = -step; break;
    case Qt::Key_Down: dy = step; break;
    default: QWidget::keyPressEvent(event); return;
    }
    if (resize) {
        // The top left corner stays.
        const double radians = box.degrees * kPi / 180;
        // The step is turned into scan axes so that, inside Resized, du is dx and dv is dy:
        // Ctrl+Right widens the box by step along its own width, Ctrl+Down makes it taller. Corner
        // 2 is moved, so corner 0 stays.
        box = Resized(box, 2, dx * std::cos(radians) + dy * std::sin(radians),
                      -dx * std::sin(radians) + dy * std::cos(radians));
    } else {
        box.x += dx;
        box.y += dy;
    }
    Edit(box);
    event->accept();
}

// A box stays inside the scan: an edit that would take it out is not made.
void CardView::Edit(const cards::CardBox& box)
{
    // The check covers both boxes together, the other one unchanged.
    pipeline::CardBoxes next = boxes_;
    next[static_cast<std::size_t>(selected_)] = box;
    next = AsGiven(next);
    // A refused edit leaves the boxes as they were and sends no signal.
    if (!InScan(next, scanWidth_, scanHeight_)) return;
    boxes_ = next;
    update();
    // The signal carries the rounded boxes, the same ones that are drawn.
    emit BoxesEdited(boxes_);
}

CardPanel::CardPanel(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    view_ = new CardView(this);
    view_->setObjectName(QStringLiteral("cardView"));
    view_->setAccessibleName(tr("Card scan with the photographs' boxes"));
    view_->setToolTip(tr("Drag a box to move it, or a corner to resize it; Space chooses the other box, the arrow "
                         "keys move it, with Ctrl they resize it, with Shift by 10 pixels"));
    row->addWidget(view_, 1);

    auto* side = new QWidget(this);
    side->setMinimumWidth(280);
    side->setMaximumWidth(380);
    auto* column = new QVBoxLayout(side);
    auto* help = new QLabel(tr("The photographs found on the card are outlined: the left one in red, the right one "
                               "in cyan. Correct a box where the search went wrong, then make the pair."),
                            side);
    help->setWordWrap(true);
    column->addWidget(help);
    const QString sides[2] = {tr("Left photograph"), tr("Right photograph")};
    const QString parts[4] = {tr("Left edge"), tr("Top edge"), tr("Width"), tr("Height")};
    const char* const keys[4] = {"X", "Y", "W", "H"};
    for (int i = 0; i < 2; ++i) {
        auto* form = new QFormLayout;
        column->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(sides[i]), side));
        column->addLayout(form);
        for (int k = 0; k < 4; ++k) {
            auto* box = new QSpinBox(side);
            box->setObjectName(QStringLiteral("card%1%2").arg(i == 0 ? QStringLiteral("Left") : QStringLiteral("Right"),
                                                                QLatin1String(keys[k])));
            box->setAccessibleName(tr("%1: %2").arg(sides[i], parts[k]));
            box->setSuffix(QStringLiteral(" px"));
            // Without keyboard tracking a value arrives only when committed (Enter, focus leaving,
            // the arrows), not for each digit typed.
            box->setKeyboardTracking(false);
            form->addRow(parts[k] + QLatin1Char(':'), box);
            connect(box, &QSpinBox::valueChanged, this, &CardPanel::FromSpinBoxes);
            // numbers_[side][k] runs X, Y, W, H, the order that ShowBoxes and FromSpinBoxes index.
            numbers_[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)] = box;
        }
    }
    turns_ = new QLabel(side);
    turns_->setObjectName(QStringLiteral("cardTurns"));
    turns_->setWordWrap(true);
    column->addWidget(turns_);
    makeButton_ = new QPushButton(tr("Ma&ke the pair"), side);
    makeButton_->setObjectName(QStringLiteral("cardMakeButton"));
    makeButton_->setAccessibleName(tr("Make the pair from the boxes"));
    makeButton_->setDefault(true);
    foundButton_ = new QPushButton(tr("&Boxes as found"), side);
    foundButton_->setObjectName(QStringLiteral("cardFoundButton"));
    foundButton_->setAccessibleName(tr("Go back to the boxes the search found"));
    auto* leave = new QPushButton(tr("Leave &the card"), side);
    leave->setObjectName(QStringLiteral("cardLeaveButton"));
    leave->setAccessibleName(tr("Leave the card without making a pair"));
    column->addWidget(makeButton_);
    column->addWidget(foundButton_);
    column->addWidget(leave);
    column->addStretch(1);
    row->addWidget(side);

    connect(makeButton_, &QPushButton::clicked, this, &CardPanel::MakePairClicked);
    connect(leave, &QPushButton::clicked, this, &CardPanel::LeaveClicked);
    // Going back to the found boxes also clears the by-hand mark, which disables this button in
    // ShowBoxes.
    connect(foundButton_, &QPushButton::clicked, this, [this] {
        byHand_ = false;
        view_->SetBoxes(found_);
        ShowBoxes();
    });
    connect(view_, &CardView::BoxesEdited, this, [this] {
        byHand_ = true;
        ShowBoxes();
    });
}

void CardPanel::SetScan(const QImage& screen, int factor, int scanWidth, int scanHeight,
                        const pipeline::CardBoxes& found, const pipeline::CardBoxes& boxes, bool byHand)
{
    found_ = found;
    byHand_ = byHand;
    view_->SetScan(screen, factor, scanWidth, scanHeight);
    view_->SetBoxes(boxes);
    showing_ = true;  // a range clamping a value is no edit
    for (auto& side : numbers_) {
        // The left edge can be at most the last column, the width at most the scan's width; the
        // same holds for rows.
        side[0]->setRange(0, scanWidth - 1);
        side[1]->setRange(0, scanHeight - 1);
        side[2]->setRange(1, scanWidth);
        side[3]->setRange(1, scanHeight);
    }
    // ShowBoxes ends by clearing showing_.
    ShowBoxes();
}

void CardPanel::ShowBoxes()
{
    showing_ = true;
    const pipeline::CardBoxes& boxes = view_->Boxes();
    for (std::size_t i = 0; i < 2; ++i) {
        const double values[4] = {boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height};
        // The numbers show the boxes rounded to whole pixels.
        for (std::size_t k = 0; k < 4; ++k) numbers_[i][k]->setValue(static_cast<int>(std::lround(values[k])));
    }
    turns_->setText(tr("Turned by %1° (left) and %2° (right); %3.")
                        .arg(boxes[0].degrees, 0, 'f', 2)
                        .arg(boxes[1].degrees, 0, 'f', 2)
                        .arg(byHand_ ? tr("set by hand") : tr("as found")));
    foundButton_->setEnabled(byHand_);
    showing_ = false;
}

void CardPanel::FromSpinBoxes()
{
    if (showing_) return;
    // The turns are kept from the view's boxes; only the eight numbers are taken from the spin
    // boxes.
    pipeline::CardBoxes boxes = view_->Boxes();
    for (std::size_t i = 0; i < 2; ++i) {
        boxes[i].x = numbers_[i][0]->value();
        boxes[i].y = numbers_[i][1]->value();
        boxes[i].width = numbers_[i][2]->value();
        boxes[i].height = numbers_[i][3]->value();
    }
    boxes = AsGiven(boxes);
    // If the pair would leave the scan, it is dropped, and ShowBoxes puts the numbers back to the
    // view's boxes.
    if (InScan(boxes, view_->ScanWidth(), view_->ScanHeight())) {
        view_->SetBoxes(boxes);
        byHand_ = true;
    }
    ShowBoxes();
}

void CardPanel::SetBusy(bool busy)
{
    // Disabling the panel disables the view, the spin boxes and the buttons together.
    setEnabled(!busy);
}

}  // namespace zorvel::studio
