#pragma once

#include <QImage>
#include <QWidget>

#include "picture_files/PictureLoader.h"

namespace zorvel {

// A window image: holds its own copy of a picture (sharing the pixels until
// either side changes) and shows it scaled to fit its area in both
// directions, aspect ratio kept, from the top-left corner.
class ImageView : public QWidget {
public:
    explicit ImageView(QWidget* parent = nullptr);

    void SetPicture(const TPicture& picture);
    void SetBitmap(const TBitmap& bitmap);
    void Clear();
    const TPicture& Picture() const { return picture_; }
    // What is drawn, for tests: the scaled picture (null when empty).
    const QImage& Shown() const { return scaled_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Rescale();

    TPicture picture_;
    QImage scaled_;
};

// The picture scaled to fit width x height with its aspect ratio kept: each
// shown pixel is the average of the source pixels it covers.
QImage ScaleToFit(const TBitmap& picture, int width, int height);

}  // namespace zorvel
