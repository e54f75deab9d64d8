#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <utility>

/// One field of a record as it travels to the service: an element named exactly like the field.
struct WireField
{
    enum class Kind { Text, Integer, WholeNumber };
    QByteArray name;
    Kind kind = Kind::Text;
    QString text; ///< text fields as they are, numbers as decimal whole numbers
};

namespace RecordSupport {

/// The integer of a text: a decimal number, surrounding white space ignored, fraction cut off;
/// 0 for an empty text, for anything that is not a decimal number, and for a value outside the
/// signed 32-bit range.
[[nodiscard]] int integerOf(const QString &text);
/// As integerOf, for a 64-bit floating-point field that only holds whole values.
[[nodiscard]] double wholeNumberOf(const QString &text);
/// A whole number written as the service reads it: decimal, no fraction, no exponent.
[[nodiscard]] QString wholeNumberText(double value);
/// Flag attributes: the text lower-cased is "yes" or "true". Nothing is trimmed.
[[nodiscard]] bool isYesOrTrue(const QString &text);

/// The record's own properties (not QObject's), in declaration order, as wire fields.
[[nodiscard]] QList<WireField> wireFieldsOf(const QObject &record);

/// Records are shared: whoever still holds one keeps it alive after the model replaced it. The
/// last owner lets it go through deleteLater, so a record is never destroyed under a running slot.
template <typename T> [[nodiscard]] QSharedPointer<T> adopt(T *record)
{
    return QSharedPointer<T>(record, [](T *r) {
        if (QCoreApplication::instance()) {
            r->deleteLater();
        } else {
            delete r;
        }
    });
}

} // namespace RecordSupport
