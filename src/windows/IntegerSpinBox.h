#pragma once

#include <optional>

#include <QSpinBox>

namespace zorvel {

// The window's spin box. It takes whatever integer is typed, also one
// outside its range, and puts it to the nearest bound when it loses the
// focus; text that is no integer reads as the minimum and becomes the
// minimum when the focus leaves. Digits and signs are read as the box's
// locale shows them (native digits, a minus sign U+2212) as well as in ASCII;
// keys that can never make an integer are refused.
class IntegerSpinBox : public QSpinBox {
public:
    explicit IntegerSpinBox(QWidget* parent = nullptr);

    // What a command reads: the value the box holds while its text is an
    // integer (already put within the range), otherwise the minimum.
    int Reading() const;

    // The integer a text holds, in ASCII or the given locale's digits and
    // signs; nullopt when it holds none. Very long numbers saturate.
    static std::optional<long long> ParseInteger(const QString& text, const QLocale& locale);

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    int valueFromText(const QString& text) const override;
    void fixup(QString& text) const override;
};

}  // namespace zorvel
