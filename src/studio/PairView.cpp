/*
 * Shows a pair as a reduced copy of its files, each copy pixel standing for factor x factor file
 * pixels, with a sharp full-size piece over it when zoomed in. Scale is screen pixels per copy
 * pixel and Zoom screen pixels per file pixel; either the view fits the whole copy, or center_ and
 * scale_ say which copy point is in the middle and how large. Dragging pans, Ctrl-dragging and the
 * arrow keys report moves of the right view, and ViewMoved tells the owner when VisibleRegion may
 * have changed.
 */
#include "studio/PairView.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QWheelEvent>

namespace zorvel::studio {

QImage ImageOf(const TBitmap& picture)
{
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint32_t* in = picture.Row(y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The top byte is set opaque, as Format_RGB32 expects, whatever it held in the bitmap.
        for (int x = 0; x < picture.Width(); ++x) out[x] = 0xFF000000u | in[x];
    }
    return image;
}

namespace {

constexpr double kWheelStep = 1.25;  // zoom per notch of the wheel
constexpr double kMinScale = 1.0 / 64;
constexpr double kMaxScale = 64;

}  // namespace

PairView::PairView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(160, 120);
    setAutoFillBackground(true);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    setPalette(dark);
}

void PairView::SetPicture(const QImage& picture, int factor)
{
    const bool sizeChanged = picture.size() != picture_.size() || factor != factor_;
    if (sizeChanged && !fitted_) {
        // The same place of the files stays in the middle, at the same zoom.
        const double ratio = static_cast<double>(factor_) / factor;
        center_ *= ratio;
        scale_ /= ratio;
    }
    picture_ = picture;
    factor_ = factor;
    // The detail belonged to the old picture and is dropped until a new one is set.
    detail_ = QImage();
    detailRegion_ = QRect();
    update();
}

void PairView::SetDetail(const QImage& detail, const QRect& region)
{
    detail_ = detail;
    detailRegion_ = region;
    update();
}

QRect PairView::VisibleRegion() const
{
    // Below 100 % the copy has as many pixels as the screen shows.
    constexpr double kFullSize = 0.999;
    // A factor of 1 means the copy is already full size; 0.999 lets exactly 100 % count despite
    // rounding.
    if (picture_.isNull() || factor_ == 1 || Zoom() < kFullSize) return QRect();
    const double zoom = Zoom();
    const QPointF origin = Origin();
    const QRect all(0, 0, picture_.width() * factor_, picture_.height() * factor_);
    // The screen is measured in file pixels, taking in partly shown ones. With origin (-200,
    // -100), zoom 2 and an 800 x 600 widget, this gives (100, 50) to (499, 349), then clipped to
    // the files.
    const int left = static_cast<int>(std::floor(-origin.x() / zoom));
    const int top = static_cast<int>(std::floor(-origin.y() / zoom));
    const int right = static_cast<int>(std::ceil((width() - origin.x()) / zoom));
    const int bottom = static_cast<int>(std::ceil((height() - origin.y()) / zoom));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).intersected(all);
}

void PairView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new size shows a different part of the picture.
    emit ViewMoved();
}

double PairView::Scale() const
{
    if (!fitted_ || picture_.isNull()) return scale_;
    return std::min(static_cast<double>(width()) / picture_.width(), static_cast<double>(height()) / picture_.height());
}

double PairView::Zoom() const { return Scale() / factor_; }

QPointF PairView::Origin() const
{
    const double scale = Scale();
    if (fitted_)
        return QPointF((width() - picture_.width() * scale) / 2, (height() - picture_.height() * scale) / 2);
    // center_ is in copy pixels and is drawn at the widget's middle.
    return QPointF(width() / 2.0, height() / 2.0) - center_ * scale;
}

void PairView::Fit()
{
    fitted_ = true;
    update();
    emit ZoomChanged();
    emit ViewMoved();
}

// A scale of factor is a zoom of 1: one file pixel to a screen pixel.
void PairView::ActualSize() { SetScale(factor_, QPointF(width() / 2.0, height() / 2.0)); }

// The picture point under anchor (view coordinates) stays where it is.
void PairView::SetScale(double scale, QPointF anchor)
{
    if (picture_.isNull()) return;
    const double old = Scale();
    // The copy point under the anchor, found at the old scale.
    const QPointF point = (anchor - Origin()) / old;
    scale_ = std::clamp(scale, kMinScale, kMaxScale);
    fitted_ = false;
    // Placing the middle so that this point lands back under the anchor at the new scale.
    center_ = point - (anchor - QPointF(width() / 2.0, height() / 2.0)) / scale_;
    update();
    emit ZoomChanged();
    emit ViewMoved();
}

void PairView::paintEvent(QPaintEvent*)
{
    if (picture_.isNull()) return;
    QPainter painter(this);
    const double scale = Scale();
    // Smoothing is used only while the copy is shrunk.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1);
    painter.drawImage(QRectF(Origin(), QSizeF(picture_.width() * scale, picture_.height() * scale)), picture_);
    if (!detail_.isNull() && VisibleRegion().isValid()) {
        const double zoom = Zoom();
        // The detail is drawn in file pixels at the current zoom, without smoothing, so that
        // single pixels stay sharp.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRectF(Origin() + QPointF(detailRegion_.topLeft()) * zoom, QSizeF(detailRegion_.size()) * zoom),
                          detail_);
    }
}

void PairView::wheelEvent(QWheelEvent* event)
{
    // A notch is 120 units of angleDelta; finer wheels give fractions of a notch, and a purely
    // sideways turn is left unaccepted.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) return;
    SetScale(Scale() * std::pow(kWheelStep, notches), event->position());
    event->accept();
}

void PairView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    // With Ctrl the drag moves the right view instead of panning.
    movingRight_ = event->modifiers() & Qt::ControlModifier;
    lastDrag_ = event->pos();
    pressed_ = event->pos();
    setCursor(movingRight_ ? Qt::SizeAllCursor : Qt::ClosedHandCursor);
}

void PairView::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_ || picture_.isNull()) return;
    if (movingRight_) {
        // The move is counted from the press, in file pixels, and reported as not yet final.
        const QPointF moved = QPointF(event->pos() - pressed_) / Zoom();
        emit RightViewMoved(static_cast<int>(std::lround(moved.x())), static_cast<int>(std::lround(moved.y())), false);
        return;
    }
    if (fitted_) {
        // Leaving the fitted state keeps exactly what is shown, so panning starts with no jump.
        scale_ = Scale();
        center_ = (QPointF(width() / 2.0, height() / 2.0) - Origin()) / scale_;
        fitted_ = false;
    }
    // Panning is counted from the last move, in copy pixels.
    center_ -= QPointF(event->pos() - lastDrag_) / scale_;
    lastDrag_ = event->pos();
    update();
    emit ViewMoved();
}

void PairView::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && movingRight_ && !picture_.isNull()) {
        const QPointF moved = QPointF(event->pos() - pressed_) / Zoom();
        // The same total as the last move, now marked final.
        emit RightViewMoved(static_cast<int>(std::lround(moved.x())), static_cast<int>(std::lround(moved.y())), true);
    }
    dragging_ = false;
    movingRight_ = false;
    unsetCursor();
}

void PairView::keyPressEvent(QKeyEvent* event)
{
    // The right view is sampled at (x + dx, y + dy): moving it right on the
    // screen lowers dx.
    const int step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    switch (event->key()) {
    // Left raises dx and Up raises dy, moving the right view left or up on the screen.
    case Qt::Key_Left: emit OffsetStep(step, 0); break;
    case Qt::Key_Right: emit OffsetStep(-step, 0); break;
    case Qt::Key_Up: emit OffsetStep(0, step); break;
    case Qt::Key_Down: emit OffsetStep(0, -step); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

}  // namespace zorvel::studio
