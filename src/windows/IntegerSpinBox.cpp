#include "windows/IntegerSpinBox.h"

#include <algorithm>

namespace zorvel {

namespace {

// Marks some locales put around a sign to keep its direction; they carry no value.
bool IsDirectionMark(QChar c) { return c == QChar(0x200E) || c == QChar(0x200F) || c == QChar(0x061C); }

bool IsMinus(QChar c, const QLocale& locale)
{
    return c == QLatin1Char('-') || c == QChar(0x2212) || locale.negativeSign() == QString(c);
}

bool IsPlus(QChar c, const QLocale& locale) { return c == QLatin1Char('+') || locale.positiveSign() == QString(c); }

// Characters that can stand in a number being typed.
bool MayStandInNumber(QChar c, const QLocale& locale)
{
    return c.isDigit() || c.isSpace() || IsDirectionMark(c) || IsMinus(c, locale) || IsPlus(c, locale);
}

}  // namespace

IntegerSpinBox::IntegerSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

std::optional<long long> IntegerSpinBox::ParseInteger(const QString& text, const QLocale& locale)
{
    // Far beyond any range a box has, small enough never to overflow.
    constexpr long long kSaturation = 1'000'000'000'000LL;
    bool negative = false;
    bool signSeen = false;
    int digits = 0;
    long long magnitude = 0;
    bool trailingSpace = false;
    for (const QChar c : text) {
        if (IsDirectionMark(c)) continue;
        if (c.isSpace()) {
            if (signSeen || digits > 0) trailingSpace = true;
            continue;
        }
        if (trailingSpace) return std::nullopt;  // "1 2" is no integer
        if (IsMinus(c, locale) || IsPlus(c, locale)) {
            if (signSeen || digits > 0) return std::nullopt;
            signSeen = true;
            negative = IsMinus(c, locale);
        } else if (c.isDigit()) {
            ++digits;
            magnitude = std::min(kSaturation, magnitude * 10 + c.digitValue());
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) return std::nullopt;
    return negative ? -magnitude : magnitude;
}

int IntegerSpinBox::Reading() const { return hasAcceptableInput() ? value() : minimum(); }

QValidator::State IntegerSpinBox::validate(QString& text, int&) const
{
    if (ParseInteger(text, locale())) return QValidator::Acceptable;
    const QLocale here = locale();
    const bool typable = std::all_of(text.begin(), text.end(), [&](QChar c) { return MayStandInNumber(c, here); });
    return typable ? QValidator::Intermediate : QValidator::Invalid;
}

int IntegerSpinBox::valueFromText(const QString& text) const
{
    const std::optional<long long> parsed = ParseInteger(text, locale());
    if (!parsed) return minimum();
    return static_cast<int>(std::clamp<long long>(*parsed, minimum(), maximum()));
}

void IntegerSpinBox::fixup(QString& text) const
{
    if (!ParseInteger(text, locale())) text = textFromValue(minimum());
}

}  // namespace zorvel
