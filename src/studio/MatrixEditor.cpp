/*
 * Converts stereo methods to a 6 x 3 weight matrix, writes and reads such a matrix as text, and
 * provides an editor for a matrix of one's own. MatrixOfMethod takes a method's planned weights
 * and sets an identity row for each channel it copies. MatrixEditor shows 18 spin boxes indexed as
 * Weight indexes the matrix; Show fills them without signalling, and each user change emits Edited
 * with a whole matrix that the caller is expected to pass back to Show. current_ keeps the exact
 * weights, so that only the weight edited takes a spin box's 4-decimal rounding.
 */
#include "studio/MatrixEditor.h"

#include <cstdio>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "methods/MatrixText.h"

namespace zorvel::studio {

namespace {

constexpr int kDecimals = 4;

// Weights 0..8 are the left view's rows, 9..17 the right view's. (A
// conditional choosing between the two arrays themselves was compiled wrongly
// under GCC 12's sanitizers: every right weight read as the first.)
double& Weight(methods::MethodMatrix& matrix, int index)
{
    const int k = index % 9;
    // k / 3 is the output channel's row and k % 3 the input's column; index 14 gives k 5,
    // right[1][2] (G from the right b).
    return index < 9 ? matrix.left[k / 3][k % 3] : matrix.right[k / 3][k % 3];
}

double Weight(const methods::MethodMatrix& matrix, int index)
{
    const int k = index % 9;
    return index < 9 ? matrix.left[k / 3][k % 3] : matrix.right[k / 3][k % 3];
}

}  // namespace

methods::MethodMatrix MatrixOfMethod(const methods::MethodSettings& settings)
{
    const methods::MethodPlan plan = methods::PlanOf(settings);
    methods::MethodMatrix matrix = plan.weights;
    for (int c = 0; c < 3; ++c) {
        // Channel c (0 red) is byte 2 - c of a pixel.
        const std::uint32_t bits = 0xFFu << (8 * (2 - c));
        for (const auto& [mask, rows] : {std::pair{plan.copyLeft, &matrix.left}, std::pair{plan.copyRight, &matrix.right}})
            if (mask & bits)
                for (int k = 0; k < 3; ++k) (*rows)[c][k] = k == c ? 1 : 0;
    }
    return matrix;
}

std::string MatrixText(const methods::MethodMatrix& matrix)
{
    std::string text;
    for (int i = 0; i < 18; ++i) {
        char number[32];
        // %.17g prints enough digits for each double to read back unchanged; three weights to a
        // line, six lines in all.
        std::snprintf(number, sizeof number, "%.17g", Weight(matrix, i));
        text += number;
        text += i % 3 == 2 ? "\n" : " ";
    }
    return text;
}

std::optional<methods::MethodMatrix> MatrixFromText(const std::string& text)
{
    try {
        return methods::ParseMatrixText(text);
    } catch (const methods::MatrixTextError&) {
        return std::nullopt;
    }
}

MatrixEditor::MatrixEditor(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    useBox_ = new QCheckBox(tr("Use my own matri&x"), this);
    useBox_->setObjectName(QStringLiteral("ownMatrixBox"));
    useBox_->setAccessibleName(tr("Use my own matrix"));
    useBox_->setToolTip(tr("Your own weights in linear light instead of the method: each output channel R, G, B "
                           "from the left and the right view's r, g, b"));
    column->addWidget(useBox_);
    auto* grid = new QGridLayout;
    column->addLayout(grid);
    const QString channels[3] = {tr("R"), tr("G"), tr("B")};
    const QString views[2] = {tr("Left"), tr("Right")};
    for (int i = 0; i < 18; ++i) {
        // i 13, for example, is the right view (1), output G (row 1), input g (col 1): object name
        // "matrixR11", grid row 6, column 2.
        const int view = i / 9, row = i % 9 / 3, col = i % 3;
        auto* box = new QDoubleSpinBox(this);
        box->setObjectName(QStringLiteral("matrix%1%2%3").arg(view == 0 ? "L" : "R").arg(row).arg(col));
        box->setAccessibleName(tr("%1 view, output %2 from input %3")
                                   .arg(views[view], channels[row], channels[col].toLower()));
        box->setRange(-methods::kMaxMatrixWeight, methods::kMaxMatrixWeight);
        box->setDecimals(kDecimals);
        box->setSingleStep(0.01);
        box->setKeyboardTracking(false);
        box->setButtonSymbols(QAbstractSpinBox::NoButtons);
        // Each view takes four grid rows: its heading, then R, G and B; column 0 holds the channel
        // names.
        grid->addWidget(box, view * 4 + row + 1, col + 1);
        weights_[static_cast<std::size_t>(i)] = box;
        // Only the weight edited takes the box's rounding; the others stay exact.
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, i](double value) {
            if (showing_ || !useBox_->isChecked()) return;
            // current_ itself is not changed here; it follows only when the caller shows the new
            // matrix through Show.
            methods::MethodMatrix next = current_;
            Weight(next, i) = value;
            emit Edited(next);
        });
    }
    for (int view = 0; view < 2; ++view) {
        grid->addWidget(new QLabel(tr("%1 view: r g b").arg(views[view]), this), view * 4, 1, 1, 3);
        for (int row = 0; row < 3; ++row) grid->addWidget(new QLabel(channels[row], this), view * 4 + row + 1, 0);
    }
    resetButton_ = new QPushButton(tr("From the metho&d"), this);
    resetButton_->setObjectName(QStringLiteral("matrixFromMethod"));
    resetButton_->setAccessibleName(tr("Set the matrix to the method's"));
    column->addWidget(resetButton_);

    connect(useBox_, &QCheckBox::toggled, this, [this](bool on) {
        if (showing_) return;
        // Turning on starts the own matrix from the method's; turning off gives nullopt.
        emit Edited(on ? std::optional<methods::MethodMatrix>(method_) : std::nullopt);
    });
    connect(resetButton_, &QPushButton::clicked, this, [this] {
        if (useBox_->isChecked()) emit Edited(method_);
    });
}

void MatrixEditor::Show(const std::optional<methods::MethodMatrix>& own, const methods::MethodMatrix& method)
{
    // showing_ keeps setChecked and setValue below from emitting Edited.
    showing_ = true;
    method_ = method;
    current_ = own ? *own : method;
    useBox_->setChecked(own.has_value());
    SetBoxes(own ? *own : method);
    // The weights can be edited only while an own matrix is in use.
    for (QDoubleSpinBox* box : weights_) box->setEnabled(own.has_value());
    resetButton_->setEnabled(own.has_value());
    showing_ = false;
}

void MatrixEditor::SetBoxes(const methods::MethodMatrix& matrix)
{
    for (int i = 0; i < 18; ++i) weights_[static_cast<std::size_t>(i)]->setValue(Weight(matrix, i));
}

}  // namespace zorvel::studio
