/*
 * Brings user names into one comparable form, builds lookup keys from it and checks names against
 * the rules. Both key functions go through canonical(); validate() judges its argument as given,
 * so a caller passes it the canonical form.
 */
#include "store/UserNames.h"

#include <QList>

namespace ornavel::gateway::UserNames {

QString canonical(const QString &name)
{
    return name.trimmed().normalized(QString::NormalizationForm_C);
}

QString foldKey(const QString &name)
{
    return canonical(name).toCaseFolded();
}

std::string throttleKey(const QString &name)
{
    // The first cut bounds the normalizing work, the second the key. A canonical name of 128
    // characters takes at most 256 UTF-16 units, so the second cut shortens no name that
    // validate() accepts.
    return canonical(name.left(1024)).left(256).toCaseFolded().toStdString();
}

Status validate(const QString &name)
{
    if (name.isEmpty())
        return Error{ErrorKind::Invalid, QStringLiteral("The user name is empty.")};
    // Counting in UTF-32 makes an emoji, two UTF-16 units, one character.
    const QList<uint> codePoints = name.toUcs4();
    if (codePoints.size() > maxCharacters)
        return Error{ErrorKind::Invalid,
                     QStringLiteral("The user name is longer than %1 characters.").arg(maxCharacters)};
    for (const uint c : codePoints) {
        // A U+FFFD the user really typed is refused too.
        if (c == 0xFFFD)
            return Error{ErrorKind::Invalid, QStringLiteral("The user name is not valid UTF-8.")};
        switch (QChar::category(char32_t(c))) {
        case QChar::Other_Control:
            return Error{ErrorKind::Invalid, QStringLiteral("The user name holds control characters.")};
        case QChar::Other_Format:
            return Error{ErrorKind::Invalid,
                         QStringLiteral("The user name holds invisible formatting characters (such as "
                                        "zero-width or text-direction marks).")};
        case QChar::Other_PrivateUse:
            return Error{ErrorKind::Invalid, QStringLiteral("The user name holds private-use characters.")};
        case QChar::Other_Surrogate:
            return Error{ErrorKind::Invalid, QStringLiteral("The user name is not valid UTF-8.")};
        default:
            break;
        }
    }
    return {};
}

} // namespace ornavel::gateway::UserNames
