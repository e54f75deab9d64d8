/*
 * Converts between document text and record fields. Incoming numbers pass through readDecimal,
 * which accepts or refuses a text as a whole, and integerOf and wholeNumberOf turn a refusal into
 * 0. Outgoing records are walked property by property in wireFieldsOf, which picks the text form
 * by the property's type.
 */
#include "vo/RecordSupport.h"

#include <QMetaProperty>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// A decimal number: digits with an optional fraction and exponent; no hexadecimal, no "inf".
bool readDecimal(const QString &text, double &value)
{
    // Anchored at both ends, so "12abc" fails while "5.", ".5" and "-1.5e3" pass. Being static,
    // the pattern is built once.
    static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !decimal.match(trimmed).hasMatch()) {
        return false;
    }
    bool ok = false;
    value = std::trunc(trimmed.toDouble(&ok));
    // An exponent can exceed what a double holds: "1e999" fits the pattern but is refused here.
    return ok && std::isfinite(value);
}

} // namespace

namespace RecordSupport {

int integerOf(const QString &text)
{
    double value = 0;
    // The range is tested before the cast, because converting a double outside the int range is
    // undefined behaviour. The fraction is already gone, so "2147483647.9" still fits.
    if (!readDecimal(text, value) || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(value);
}

double wholeNumberOf(const QString &text)
{
    double value = 0;
    return readDecimal(text, value) ? value + 0.0 : 0.0; // + 0.0 turns -0 into 0
}

QString wholeNumberText(double value)
{
    if (!std::isfinite(value)) {
        return QStringLiteral("0");
    }
    value = std::trunc(value);
    constexpr double exactLimit = 9007199254740992.0; // 2^53: every whole double below is exact
    if (std::fabs(value) < exactLimit) {
        // The detour through qint64 also drops a negative zero: -0.4 is cut to -0 and written as
        // "0".
        return QString::number(static_cast<qint64>(value));
    }
    return QString::number(value, 'f', 0);
}

bool isYesOrTrue(const QString &text)
{
    return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
           text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QList<WireField> wireFieldsOf(const QObject &record)
{
    const QMetaObject *meta = record.metaObject();
    QList<WireField> fields;
    fields.reserve(meta->propertyCount() - meta->propertyOffset());
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QVariant value = property.read(&record);
        WireField field;
        field.name = property.name();
        switch (property.metaType().id()) {
        case QMetaType::Int:
            field.kind = WireField::Kind::Integer;
            field.text = QString::number(value.toInt());
            break;
        case QMetaType::Double:
            field.kind = WireField::Kind::WholeNumber;
            field.text = wholeNumberText(value.toDouble());
            break;
        default:
            // The kind stays at its default, Text. A property of another type, such as bool, would
            // also land here and be sent in QVariant's string form.
            field.text = value.toString();
            break;
        }
        fields.append(std::move(field));
    }
    return fields;
}

} // namespace RecordSupport
