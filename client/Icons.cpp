/*
 * Maps image names to resource locations, checking each name against one fixed list so that an
 * unknown name gives an empty result instead of a broken path. Button images have composed names,
 * made of a family prefix and a pixel size, and the size follows from the primary screen's
 * density. The name list is built from the same composing function that lookups use, so the two
 * cannot drift apart.
 */
#include "Icons.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <iterator>

namespace {

const QStringList &singleImages()
{
    static const QStringList images{
        QStringLiteral("connectionicon"),
        QStringLiteral("AddDatabaseIcon"),
        QStringLiteral("EditDatabaseIcon"),
        QStringLiteral("RemoveDatabaseIcon"),
        QStringLiteral("RefreshDatabaseIcon"),
        QStringLiteral("ConnectDatabaseIcon"),
        QStringLiteral("CloseIcon"),
        QStringLiteral("RefreshIcon"),
        QStringLiteral("HelpIcon"),
        QStringLiteral("ClearIcon"),
        QStringLiteral("TickIcon"),
        QStringLiteral("GreenCircleIcon"),
        QStringLiteral("AlertIcon"),
        QStringLiteral("InfoIcon"),
        QStringLiteral("HeaderBG"),
        QStringLiteral("TabHeaderBG"),
        QStringLiteral("BgIcon"),
    };
    return images;
}

// The order here is the order within each family in names(). Every value buttonSizeForDensity()
// returns must be present, or buttonImage() would yield an empty URL.
constexpr int BUTTON_SIZES[] = {48, 36, 28};

// "REFRESH" gives "RefreshClass". An unknown family gives an empty string, which buttonImageName()
// takes as a failure.
QString familyPrefix(const QString &family)
{
    const QString lower = family.toLower();
    if (!Icons::buttonFamilies().contains(lower)) {
        return {};
    }
    return lower.left(1).toUpper() + lower.mid(1) + QStringLiteral("Class");
}

} // namespace

Icons::Icons(QObject *parent) : QObject(parent) {}

const QStringList &Icons::buttonFamilies()
{
    static const QStringList families{
        QStringLiteral("add"),      QStringLiteral("connect"), QStringLiteral("edit"),
        QStringLiteral("remove"),   QStringLiteral("refresh"), QStringLiteral("database"),
        QStringLiteral("back"),     QStringLiteral("exit"),    QStringLiteral("logout"),
        QStringLiteral("settings"), QStringLiteral("help"),
    };
    return families;
}

const QStringList &Icons::names()
{
    // Built once, on first use: 17 single images plus 11 families at 3 sizes make 50 names.
    // buttonImageName() must not call names(), since that would re-enter this initialization.
    static const QStringList all = [] {
        QStringList list = singleImages();
        for (const QString &family : buttonFamilies()) {
            for (const int size : BUTTON_SIZES) {
                list.append(buttonImageName(family, size));
            }
        }
        return list;
    }();
    return all;
}

QUrl Icons::imageUrl(const QString &name)
{
    // The match is case-sensitive, unlike the one for button families: "closeicon" is not found.
    if (!names().contains(name)) {
        return {};
    }
    return QUrl(QStringLiteral("qrc:/icons/%1.svg").arg(name));
}

QString Icons::resourcePath(const QString &name)
{
    if (!names().contains(name)) {
        return {};
    }
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

QString Icons::buttonImageName(const QString &family, int size)
{
    const QString prefix = familyPrefix(family);
    if (prefix.isEmpty() ||
        std::find(std::begin(BUTTON_SIZES), std::end(BUTTON_SIZES), size) == std::end(BUTTON_SIZES)) {
        return {};
    }
    return prefix + QString::number(size);
}

// "Add" at a density of 160 becomes size 36, then "AddClass36", then qrc:/icons/AddClass36.svg. An
// unknown family passes through as an empty name, which imageUrl() rejects.
QUrl Icons::buttonImage(const QString &family) const
{
    return imageUrl(buttonImageName(family, buttonSize()));
}

int Icons::buttonSizeForDensity(qreal dotsPerInch)
{
    if (dotsPerInch < 140.0) {
        return 28;
    }
    if (dotsPerInch < 200.0) {
        return 36;
    }
    return 48;
}

qreal Icons::screenDensity()
{
    // Screens exist only under a GUI application; with a plain QCoreApplication, or none, the
    // design density is used and gives size 36.
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (screen == nullptr) {
        return DESIGN_DENSITY;
    }
    // 96 logical dots at a ratio of 2 make 192, so size 36; at a ratio of 2.5 they make 240, so
    // size 48.
    return screen->logicalDotsPerInch() * screen->devicePixelRatio();
}
