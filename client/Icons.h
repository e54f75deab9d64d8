#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

/// The embedded icon set as resource URLs. The single images are properties for QML bindings; every
/// image, the sized button images included, is also reachable by name through url().
///
/// Button images come in 48, 36 and 28 pixels and are drawn in a neutral grey that reads on light and
/// dark backgrounds as it is, and that a control's icon colour tints (Button { icon.source; icon.color }).
class Icons final : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_DISABLE_COPY_MOVE(Icons)

    Q_PROPERTY(QUrl connectionicon READ connectionicon CONSTANT)
    Q_PROPERTY(QUrl AddDatabaseIcon READ AddDatabaseIcon CONSTANT)
    Q_PROPERTY(QUrl EditDatabaseIcon READ EditDatabaseIcon CONSTANT)
    Q_PROPERTY(QUrl RemoveDatabaseIcon READ RemoveDatabaseIcon CONSTANT)
    Q_PROPERTY(QUrl RefreshDatabaseIcon READ RefreshDatabaseIcon CONSTANT)
    Q_PROPERTY(QUrl ConnectDatabaseIcon READ ConnectDatabaseIcon CONSTANT)
    Q_PROPERTY(QUrl CloseIcon READ CloseIcon CONSTANT)
    Q_PROPERTY(QUrl RefreshIcon READ RefreshIcon CONSTANT)
    Q_PROPERTY(QUrl HelpIcon READ HelpIcon CONSTANT)
    Q_PROPERTY(QUrl ClearIcon READ ClearIcon CONSTANT)
    Q_PROPERTY(QUrl TickIcon READ TickIcon CONSTANT)
    Q_PROPERTY(QUrl GreenCircleIcon READ GreenCircleIcon CONSTANT)
    Q_PROPERTY(QUrl AlertIcon READ AlertIcon CONSTANT)
    Q_PROPERTY(QUrl InfoIcon READ InfoIcon CONSTANT)
    Q_PROPERTY(QUrl HeaderBG READ HeaderBG CONSTANT)
    Q_PROPERTY(QUrl TabHeaderBG READ TabHeaderBG CONSTANT)
    Q_PROPERTY(QUrl BgIcon READ BgIcon CONSTANT)
    Q_PROPERTY(int buttonSize READ buttonSize CONSTANT)

public:
    explicit Icons(QObject *parent = nullptr);

    /// The density that screens are laid out for, in dots per inch.
    static constexpr qreal DESIGN_DENSITY = 160.0;

    [[nodiscard]] QUrl connectionicon() const { return imageUrl(QStringLiteral("connectionicon")); }
    [[nodiscard]] QUrl AddDatabaseIcon() const { return imageUrl(QStringLiteral("AddDatabaseIcon")); }
    [[nodiscard]] QUrl EditDatabaseIcon() const { return imageUrl(QStringLiteral("EditDatabaseIcon")); }
    [[nodiscard]] QUrl RemoveDatabaseIcon() const { return imageUrl(QStringLiteral("RemoveDatabaseIcon")); }
    [[nodiscard]] QUrl RefreshDatabaseIcon() const { return imageUrl(QStringLiteral("RefreshDatabaseIcon")); }
    [[nodiscard]] QUrl ConnectDatabaseIcon() const { return imageUrl(QStringLiteral("ConnectDatabaseIcon")); }
    [[nodiscard]] QUrl CloseIcon() const { return imageUrl(QStringLiteral("CloseIcon")); }
    [[nodiscard]] QUrl RefreshIcon() const { return imageUrl(QStringLiteral("RefreshIcon")); }
    [[nodiscard]] QUrl HelpIcon() const { return imageUrl(QStringLiteral("HelpIcon")); }
    [[nodiscard]] QUrl ClearIcon() const { return imageUrl(QStringLiteral("ClearIcon")); }
    [[nodiscard]] QUrl TickIcon() const { return imageUrl(QStringLiteral("TickIcon")); }
    [[nodiscard]] QUrl GreenCircleIcon() const { return imageUrl(QStringLiteral("GreenCircleIcon")); }
    [[nodiscard]] QUrl AlertIcon() const { return imageUrl(QStringLiteral("AlertIcon")); }
    [[nodiscard]] QUrl InfoIcon() const { return imageUrl(QStringLiteral("InfoIcon")); }
    [[nodiscard]] QUrl HeaderBG() const { return imageUrl(QStringLiteral("HeaderBG")); }
    [[nodiscard]] QUrl TabHeaderBG() const { return imageUrl(QStringLiteral("TabHeaderBG")); }
    [[nodiscard]] QUrl BgIcon() const { return imageUrl(QStringLiteral("BgIcon")); }

    /// The URL of a named image, as url() gives it to QML.
    [[nodiscard]] Q_INVOKABLE QUrl url(const QString &name) const { return imageUrl(name); }
    /// The family's button image ("add", "connect", ..., "help"; any letter case) at the size for the
    /// primary screen's density; empty for a family that is not in the set.
    [[nodiscard]] Q_INVOKABLE QUrl buttonImage(const QString &family) const;
    /// 48, 36 or 28: the button image size for the primary screen.
    [[nodiscard]] int buttonSize() const { return buttonSizeForDensity(screenDensity()); }

    /// Every image name, the single images first, then each button family at 48, 36 and 28.
    [[nodiscard]] static const QStringList &names();
    /// The button families in lower case, as buttonImage() takes them.
    [[nodiscard]] static const QStringList &buttonFamilies();
    /// qrc URL of a named image; empty for a name that is not in the set.
    [[nodiscard]] static QUrl imageUrl(const QString &name);
    /// Resource path of a named image (":/icons/<name>.svg") for QImageReader or QIcon; empty for a
    /// name that is not in the set.
    [[nodiscard]] static QString resourcePath(const QString &name);
    /// The named button image of a family at a size: "add" and 36 give "AddClass36". Empty for an unknown
    /// family or a size other than 48, 36 and 28.
    [[nodiscard]] static QString buttonImageName(const QString &family, int size);
    /// The button image size for a density in device pixels per inch. The buckets are the usual
    /// low/medium/high ones around the design density of 160: below 140 is low (28), from 140 to
    /// below 200 is medium (36), 200 and above is high (48).
    [[nodiscard]] static int buttonSizeForDensity(qreal dotsPerInch);
    /// Device pixels per inch of the primary screen: its logical density times its device pixel ratio,
    /// since Qt scales logical pixels by that ratio. The design density when there is no screen.
    [[nodiscard]] static qreal screenDensity();
};
