#pragma once

#include <QWidget>

namespace zorvel {

// The file list window; built by its own change.
class TForm2 : public QWidget {
public:
    using QWidget::QWidget;
};

}  // namespace zorvel
