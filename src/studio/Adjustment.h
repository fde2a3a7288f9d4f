#pragma once

#include <functional>
#include <optional>

#include <QUndoCommand>

#include "methods/Methods.h"

namespace zorvel::studio {

// The settings of the pair the user changes while looking at it; each change
// is one step of the undo history.
struct Adjustment {
    const methods::MethodInfo* method = &methods::AllMethods()[0];
    methods::Glasses glasses = methods::Glasses::RedCyan;
    int dx = 0;  // the right view's offset at full size, as zorvel-cli's --dx
    int dy = 0;
    bool swap = false;
    bool align = false;       // as zorvel-cli's --align
    bool windowAuto = false;  // with align: --window auto
    std::optional<methods::MethodMatrix> matrix;  // the user's own weights: --matrix

    bool operator==(const Adjustment& other) const
    {
        return method == other.method && glasses == other.glasses && dx == other.dx && dy == other.dy &&
               swap == other.swap && align == other.align && windowAuto == other.windowAuto &&
               SameMatrix(matrix, other.matrix);
    }
    bool operator!=(const Adjustment& other) const { return !(*this == other); }

private:
    static bool SameMatrix(const std::optional<methods::MethodMatrix>& a, const std::optional<methods::MethodMatrix>& b)
    {
        if (!a || !b) return a.has_value() == b.has_value();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (a->left[r][c] != b->left[r][c] || a->right[r][c] != b->right[r][c]) return false;
        return true;
    }
};

// One step of the history: applies `after` on redo and `before` on undo.
class AdjustCommand : public QUndoCommand {
public:
    AdjustCommand(const Adjustment& before, const Adjustment& after, std::function<void(const Adjustment&)> apply,
                  const QString& text)
        : QUndoCommand(text), before_(before), after_(after), apply_(std::move(apply))
    {
    }
    void undo() override { apply_(before_); }
    void redo() override { apply_(after_); }

private:
    Adjustment before_;
    Adjustment after_;
    std::function<void(const Adjustment&)> apply_;
};

}  // namespace zorvel::studio
