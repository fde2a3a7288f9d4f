// Zorvel Studio at 100 %: the part of the picture in view is made from the
// views at full size (read once, off the window's thread), not the reduced
// copy enlarged, and follows each adjustment, view mode and alignment.

#include <QComboBox>
#include <QCheckBox>
#include <QSpinBox>

#include "StudioFixture.h"
#include "pipeline/PairJob.h"
#include "pipeline/PairPreview.h"
#include "studio/PairView.h"
#include "support/PixelAssertions.h"

namespace zorvel::testing {
namespace {

TBitmap FromImage(const QImage& image)
{
    TBitmap picture;
    picture.SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) picture.MutableRow(y)[x] = in[x] & 0xFFFFFF;
    }
    return picture;
}

TBitmap Crop(const TBitmap& picture, const QRect& region)
{
    TBitmap out;
    out.SetSize(region.width(), region.height());
    for (int v = 0; v < region.height(); ++v)
        for (int u = 0; u < region.width(); ++u)
            out.MutableRow(v)[u] = picture.Row(region.y() + v)[region.x() + u];
    return out;
}

class StudioDetailTest : public StudioFixture {
protected:
    // The detail shown is the part in view of the pipeline's own picture at full size.
    void ExpectTruePixels(pipeline::ViewMode mode)
    {
        Wait();
        const studio::PairView& view = window->View();
        ASSERT_FALSE(view.Detail().isNull());
        const QRect region = view.DetailRegion();
        EXPECT_EQ(region, view.VisibleRegion());
        TBitmap whole;
        if (mode == pipeline::ViewMode::Anaglyph) {
            pipeline::PairOutcome made = pipeline::MakePairPicture(window->Job(""));
            ASSERT_EQ(made.status, pipeline::PairOutcome::Status::Made) << made.reason;
            whole = std::move(made.picture);
        } else {
            const pipeline::PreviewPair full = pipeline::ReadPreviewPair(window->Job(""), 100000, 100000);
            ASSERT_EQ(full.factor, 1);
            whole = pipeline::MakePreview(full, window->Job(""), mode);
        }
        ASSERT_LE(region.right(), whole.Width() - 1);
        ASSERT_LE(region.bottom(), whole.Height() - 1);
        EXPECT_TRUE(PicturesEqual(Crop(whole, region), FromImage(view.Detail())));
    }
};

TEST_F(StudioDetailTest, ActualSizeShowsThePixelsAtFullSize)
{
    WriteBmp32File(Scene(1600, 1200, 5), dir / "bl.bmp");
    WriteBmp32File(Scene(1600, 1200, 6), dir / "br.bmp");
    window->SetPreviewLimit(QSize(400, 300));  // a copy a quarter as wide
    window->resize(900, 600);
    Open({dir / "bl.bmp", dir / "br.bmp"});
    ASSERT_TRUE(window->HasPair());
    ASSERT_LT(window->View().Zoom(), 1);
    EXPECT_TRUE(window->View().Detail().isNull());  // fitted: the copy is enough
    EXPECT_FALSE(window->View().VisibleRegion().isValid());

    Trigger("actualSizeAction");
    ExpectTruePixels(pipeline::ViewMode::Anaglyph);
    // The region is as large as the view: not the whole picture.
    EXPECT_LT(window->View().DetailRegion().width(), 1600);

    // Each adjustment redraws it from the views at full size.
    Control<QSpinBox>("dxBox")->setValue(9);
    Control<QComboBox>("methodBox")->setCurrentIndex(3);
    ExpectTruePixels(pipeline::ViewMode::Anaglyph);
    Control<QComboBox>("viewBox")->setCurrentIndex(1);  // side by side
    ExpectTruePixels(pipeline::ViewMode::SideBySide);
    Control<QComboBox>("viewBox")->setCurrentIndex(0);

    // Back to the fitted view: the copy alone.
    Trigger("fitAction");
    EXPECT_FALSE(window->View().VisibleRegion().isValid());
}

// An aligned pair shows its aligned views at full size.
TEST_F(StudioDetailTest, AnAlignedPairShowsItsAlignedViews)
{
    window->SetPreviewLimit(QSize(200, 150));
    window->resize(900, 600);
    Open({StudioData("realpairs/3ds-sugarshack_l.jpg"), StudioData("realpairs/3ds-sugarshack_r.jpg")});
    ASSERT_TRUE(window->HasPair());
    Control<QCheckBox>("alignBox")->click();
    Wait();
    ASSERT_TRUE(window->CurrentAdjustment().align);
    Trigger("actualSizeAction");
    ExpectTruePixels(pipeline::ViewMode::Anaglyph);
}

}  // namespace
}  // namespace zorvel::testing
