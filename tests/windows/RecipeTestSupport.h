#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "formats/BmpReader.h"
#include "formats/BmpWriter.h"
#include "support/PixelAssertions.h"
#include "support/ScriptedDialogs.h"
#include "windows/Unit1.h"
#include "windows/Unit2.h"

namespace zorvel::testing {

// The scripted dialogs, with a hook that runs while an error's box is shown.
class RecipeDialogs : public ScriptedDialogs {
public:
    std::function<void(const std::string&)> onError;

    void ShowError(const std::string& text) override
    {
        ScriptedDialogs::ShowError(text);
        if (onError) onError(text);
    }
};

// A picture whose pixels all differ; pictures of different seeds differ too.
inline TBitmap PatternPicture(int width, int height, int seed)
{
    TBitmap picture;
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.SetPixel(x, y,
                             Color{static_cast<std::uint8_t>(seed * 40 + x * 30 + y * 7 + 5),
                                   static_cast<std::uint8_t>(seed * 17 + x * 5 + y * 50 + 9),
                                   static_cast<std::uint8_t>(seed * 91 + x * 11 + y * 13 + 1)});
    return picture;
}

// What the red + cyan recipe makes of a pair: the filter at 255 leaves the
// left picture its red and the right one its green and blue, and the join at
// 100 % with no offset takes the difference, which is then exactly the
// left red with the right green and blue.
inline TBitmap RedCyan(const TBitmap& left, const TBitmap& right)
{
    TBitmap result;
    result.SetSize(left.Width(), left.Height());
    for (int y = 0; y < left.Height(); ++y)
        for (int x = 0; x < left.Width(); ++x) {
            const Color l = left.Pixel(x, y);
            const Color r = right.Pixel(x, y);
            result.SetPixel(x, y, Color{l.r, r.g, r.b});
        }
    return result;
}

inline std::vector<std::uint8_t> FileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

// The file is an uncompressed 32-bit bottom-up bitmap of exactly these
// pixels: its header fields and the raw bytes of two corner pixels are
// checked directly, the whole picture through our reader.
inline ::testing::AssertionResult IsResultFile(const std::string& path, const TBitmap& expected)
{
    const std::vector<std::uint8_t> bytes = FileContents(path);
    const std::size_t w = static_cast<std::size_t>(expected.Width());
    const std::size_t h = static_cast<std::size_t>(expected.Height());
    if (bytes.size() != 54 + w * h * 4)
        return ::testing::AssertionFailure() << path << " has " << bytes.size() << " bytes, expected "
                                             << 54 + w * h * 4;
    if (bytes[0] != 'B' || bytes[1] != 'M' || U32At(bytes, 10) != 54 || U32At(bytes, 14) != 40 ||
        U32At(bytes, 18) != w || U32At(bytes, 22) != h || (bytes[28] | bytes[29] << 8) != 32 || U32At(bytes, 30) != 0)
        return ::testing::AssertionFailure() << path << " is not a 54-byte-header 32-bit BI_RGB bottom-up bitmap of "
                                             << w << " x " << h;
    // Rows are stored bottom-up: the bottom-left pixel opens the first row, the top-left one the last.
    const struct {
        int x, y;
        std::size_t offset;
    } corners[] = {{0, static_cast<int>(h) - 1, 54}, {0, 0, 54 + (h - 1) * w * 4}};
    for (const auto& c : corners) {
        const Color e = expected.Pixel(c.x, c.y);
        const std::uint8_t* p = &bytes[c.offset];
        if (p[0] != e.b || p[1] != e.g || p[2] != e.r || p[3] != 0)
            return ::testing::AssertionFailure() << path << ": bytes of pixel (" << c.x << ", " << c.y << ") are "
                                                 << int{p[0]} << " " << int{p[1]} << " " << int{p[2]} << " "
                                                 << int{p[3]} << ", expected B G R 0 of " << Describe(e);
    }
    return PicturesEqual(expected, ReadBmpFile(path)) << " (" << path << ")";
}

// Both windows on scripted dialogs, and a temporary folder for the files.
class RecipeTest : public ::testing::Test {
protected:
    RecipeTest() : form(workspace, dialogs), list(workspace, dialogs, form)
    {
        form.SetListWindow(&list);
        // Passes process events after every row, so a test can click between two rows.
        form.SetEventInterval(std::chrono::milliseconds(0));
    }

    // A user's click on a real button of either window.
    static void UserClick(QWidget& window, const QString& name)
    {
        auto* button = window.findChild<QAbstractButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Writes a fixture bitmap under the temporary folder, making its folder.
    std::string WriteFixture(const QString& relativeName, const TBitmap& picture)
    {
        const QString path = dir.filePath(relativeName);
        QDir().mkpath(QFileInfo(path).path());
        WriteBmp32File(picture, path.toStdString());
        return path.toStdString();
    }
    std::string PathOf(const QString& relativeName) const { return dir.filePath(relativeName).toStdString(); }

    bool MainControlsEnabled(bool enabled) const
    {
        for (const char* prefix : {"Button", "CheckBox", "SpinEdit"})
            for (int i = 1; i <= 12; ++i)
                if (auto* w = form.Control<QWidget>(prefix + QString::number(i)); w && w->isEnabled() != enabled)
                    return false;
        return form.Control<QWidget>("TrackBar1")->isEnabled() == enabled;
    }

    // The controls as the recipe leaves them: red filter on the right side,
    // level 255, join at 100 % with no offsets.
    void ExpectRecipeControls() const
    {
        EXPECT_TRUE(form.Control<QCheckBox>("CheckBox1")->isChecked());
        EXPECT_FALSE(form.Control<QCheckBox>("CheckBox2")->isChecked());
        EXPECT_FALSE(form.Control<QCheckBox>("CheckBox3")->isChecked());
        EXPECT_EQ(form.Control<QSpinBox>("SpinEdit4")->value(), 255);
        EXPECT_EQ(form.Control<QSlider>("TrackBar1")->value(), 100);
        EXPECT_EQ(form.Control<QSpinBox>("SpinEdit2")->value(), 0);
        EXPECT_EQ(form.Control<QSpinBox>("SpinEdit3")->value(), 0);
    }

    Workspace& ws() { return workspace; }

    QTemporaryDir dir;
    RecipeDialogs dialogs;
    Workspace workspace;
    TForm1 form;
    TForm2 list;
};

}  // namespace zorvel::testing
