#pragma once

#include <QCoreApplication>
#include <QString>

#include "formats/StereoFiles.h"
#include "methods/Methods.h"
#include "pipeline/PairPreview.h"

namespace zorvel::studio {

// The window's names for the engine's tables, translatable.
class StudioTexts {
    Q_DECLARE_TR_FUNCTIONS(StudioTexts)

public:
    // One line on what the method does, for the method's row.
    static QString MethodDescription(const methods::MethodInfo& method);
    static QString GlassesName(methods::Glasses glasses);

    // The view modes in the order the window lists them; wiggle is a mode
    // of the window, alternating the left and the right view.
    struct ViewChoice {
        pipeline::ViewMode mode;
        bool wiggle;
    };
    static int ViewChoiceCount();
    static ViewChoice ViewChoiceAt(int index);
    static QString ViewChoiceName(int index);

    // How a single picture holds the two views, in the layout bar's order:
    // first the file's own layout (an MPO or a JPS).
    static int LayoutCount();
    static formats::StereoLayout LayoutAt(int index);
    static QString LayoutName(int index);
};

}  // namespace zorvel::studio
