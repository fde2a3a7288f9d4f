#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QWidget>

#include "platform/Bitmap.h"

namespace zorvel::studio {

// The picture as the screen shows it.
QImage ImageOf(const TBitmap& picture);

// The picture the window shows: fitted to the view or at a zoom of its own,
// the wheel zooming about the pointer, a drag with the left button panning.
// A drag with Ctrl held moves the right view instead (RightViewMoved, in
// pixels of the files since the press). The arrow keys move the right view on the screen (OffsetStep, in zorvel-cli's
// --dx and --dy), by 10 pixels with Shift.
class PairView : public QWidget {
    Q_OBJECT
public:
    explicit PairView(QWidget* parent = nullptr);

    // The picture, each of whose pixels stands for `factor` x `factor` pixels
    // of the pair's files; the zoom and place are kept.
    void SetPicture(const QImage& picture, int factor);
    const QImage& Picture() const { return picture_; }

    void Fit();
    // One pixel of the files to one pixel of the screen.
    void ActualSize();
    bool Fitted() const { return fitted_; }
    // Screen pixels per pixel of the files.
    double Zoom() const;

    // At 100 % or closer, the part of the picture in view at full size
    // (region: in pixels of the picture at full size), drawn over the
    // enlarged copy; SetPicture drops it.
    void SetDetail(const QImage& detail, const QRect& region);
    const QImage& Detail() const { return detail_; }
    const QRect& DetailRegion() const { return detailRegion_; }
    // The part of the picture at full size that the view shows when it shows
    // a reduced copy at 100 % or closer; empty otherwise.
    QRect VisibleRegion() const;

signals:
    void OffsetStep(int dx, int dy);
    // The right view dragged by (right, down) pixels of the files since the
    // press; finished on the release.
    void RightViewMoved(int right, int down, bool finished);
    void ZoomChanged();
    // The zoom, the place or the view's size changed.
    void ViewMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double Scale() const;  // screen pixels per picture pixel
    QPointF Origin() const;  // where the picture's top left corner is drawn
    void SetScale(double scale, QPointF anchor);

    QImage picture_;
    int factor_ = 1;
    QImage detail_;
    QRect detailRegion_;
    bool fitted_ = true;
    double scale_ = 1;
    QPointF center_;  // the picture point at the view's centre, when not fitted
    bool dragging_ = false;
    bool movingRight_ = false;  // the drag moves the right view
    QPoint lastDrag_;
    QPoint pressed_;
};

}  // namespace zorvel::studio
