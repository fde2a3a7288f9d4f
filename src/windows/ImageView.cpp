#include "windows/ImageView.h"

#include <algorithm>

#include <QPainter>

namespace zorvel {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

void ImageView::SetPicture(const TPicture& picture)
{
    picture_ = TPicture{picture.kind, picture.pixels.Share()};
    Rescale();
}

void ImageView::SetBitmap(const TBitmap& bitmap) { SetPicture(TPicture{PictureKind::Bitmap, bitmap.Share()}); }

void ImageView::Clear() { SetPicture(TPicture{}); }

void ImageView::paintEvent(QPaintEvent*)
{
    if (scaled_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, scaled_);
}

void ImageView::resizeEvent(QResizeEvent*) { Rescale(); }

void ImageView::Rescale()
{
    scaled_ = ScaleToFit(picture_.pixels, width(), height());
    update();
}

QImage ScaleToFit(const TBitmap& picture, int width, int height)
{
    const int w = picture.Width();
    const int h = picture.Height();
    if (w <= 0 || h <= 0 || width <= 0 || height <= 0) return {};
    // Scale so that both sides fit; the ratio is compared exactly in integers.
    int outW, outH;
    if (static_cast<long long>(width) * h <= static_cast<long long>(height) * w) {
        outW = width;
        outH = static_cast<int>(std::max<long long>(1, static_cast<long long>(h) * width / w));
    } else {
        outH = height;
        outW = static_cast<int>(std::max<long long>(1, static_cast<long long>(w) * height / h));
    }
    QImage image(outW, outH, QImage::Format_RGB32);
    // Average a grid of at most 4 x 4 samples inside each shown pixel: smooth
    // enough for a preview, and fast on pictures of many megapixels.
    for (int oy = 0; oy < outH; ++oy) {
        const long long y0 = static_cast<long long>(oy) * h / outH;
        const long long y1 = std::max(y0 + 1, static_cast<long long>(oy + 1) * h / outH);
        const int ySamples = static_cast<int>(std::min<long long>(4, y1 - y0));
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(oy));
        for (int ox = 0; ox < outW; ++ox) {
            const long long x0 = static_cast<long long>(ox) * w / outW;
            const long long x1 = std::max(x0 + 1, static_cast<long long>(ox + 1) * w / outW);
            const int xSamples = static_cast<int>(std::min<long long>(4, x1 - x0));
            unsigned r = 0, g = 0, b = 0;
            for (int sy = 0; sy < ySamples; ++sy) {
                const int y = static_cast<int>(y0 + (y1 - y0) * (2 * sy + 1) / (2 * ySamples));
                const std::uint32_t* row = picture.Row(y);
                for (int sx = 0; sx < xSamples; ++sx) {
                    const std::uint32_t p = row[x0 + (x1 - x0) * (2 * sx + 1) / (2 * xSamples)];
                    r += (p >> 16) & 0xff;
                    g += (p >> 8) & 0xff;
                    b += p & 0xff;
                }
            }
            const unsigned n = static_cast<unsigned>(xSamples * ySamples);
            line[ox] = qRgb(static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n));
        }
    }
    return image;
}

}  // namespace zorvel
