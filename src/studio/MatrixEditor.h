#pragma once

#include <array>
#include <optional>

#include <QString>
#include <QWidget>

#include "methods/Methods.h"

class QCheckBox;
class QDoubleSpinBox;
class QPushButton;

namespace zorvel::studio {

// The weights a method applies for the glasses as one 6 x 3 matrix: a
// channel the method copies unchanged is a row of 1 for that channel.
methods::MethodMatrix MatrixOfMethod(const methods::MethodSettings& settings);

// The user's own matrix: the left matrix's rows R, G, B and the right's,
// each row's columns r, g, b, as zorvel-cli --matrix reads them. Off, it
// shows the method's matrix; turned on, it starts from it.
class MatrixEditor : public QWidget {
    Q_OBJECT
public:
    explicit MatrixEditor(QWidget* parent = nullptr);

    // Shows own (when set) or else the method's matrix, without signalling.
    void Show(const std::optional<methods::MethodMatrix>& own, const methods::MethodMatrix& method);

signals:
    // The user turned the matrix on or off or changed a weight.
    void Edited(const std::optional<methods::MethodMatrix>& own);

private:
    void SetBoxes(const methods::MethodMatrix& matrix);

    QCheckBox* useBox_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    std::array<QDoubleSpinBox*, 18> weights_{};
    methods::MethodMatrix method_{};
    methods::MethodMatrix current_{};  // what the boxes show, unrounded
    bool showing_ = false;
};

// The matrix as the text of a --matrix file (every weight read back
// exactly), and read from it; nullopt for text that is no matrix.
std::string MatrixText(const methods::MethodMatrix& matrix);
std::optional<methods::MethodMatrix> MatrixFromText(const std::string& text);

}  // namespace zorvel::studio
