#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ORNAVELMODEL;

/// A screen's visibility flag in the model, named by its accessors so that a misspelt or missing
/// flag fails the build instead of creating a dynamic property at run time.
struct ScreenFlag
{
    bool (ORNAVELMODEL::*read)() const;
    void (ORNAVELMODEL::*changed)();
    void (ORNAVELMODEL::*write)(bool);
};

/// What every full-size screen shares: it is shown exactly while its visibility flag in the
/// model is true, it has a title, and the navigator gives it the drawn item once it has been
/// added to the main container. The flag is the model's, named for each screen once in the
/// navigator's screen table; the screen only mirrors it for QML, which cannot react to the model's
/// upper-case change signals.
class ScreenComponent : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Screens are created by the navigator")
    Q_DISABLE_COPY_MOVE(ScreenComponent)
    Q_PROPERTY(bool visible READ isVisible NOTIFY visibleChanged)
    /// What the screen shows; a screen of one object names it ("DDL: public.orders").
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)

public:
    ~ScreenComponent() override;

    [[nodiscard]] bool isVisible() const { return m_visible; }
    [[nodiscard]] QString title() const { return m_title; }
    /// The model's flag that shows this screen.
    [[nodiscard]] const ScreenFlag &visibilityFlag() const { return m_flag; }
    /// Sets this screen's flag in the model; the navigator shows a screen through it.
    void setFlag(bool visible) const;

    /// The drawn screen inside the main container; none until the navigator has added it.
    [[nodiscard]] QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);

    /// The navigator's step just before the flag turns true; nothing unless a screen needs it.
    virtual void aboutToShow() {}
    /// The navigator's show step, once the flag is true and CURRENT_VIEW names the screen; nothing
    /// unless a screen has one.
    virtual void Show() {}
    /// The flag has turned false: the user left the screen. Nothing unless a screen needs it.
    virtual void hidden() {}

    /// Shows the screen of that view name, for a button whose screen opens another and does
    /// nothing else on the way.
    Q_INVOKABLE void openScreen(const QString &viewName) const;

Q_SIGNALS:
    void visibleChanged();
    void titleChanged();

protected:
    ScreenComponent(const ScreenFlag &visibilityFlag, const QString &title, QObject *parent);
    /// The title for the object shown: "<prefix>: <full name>", or the screen's own title when
    /// there is no name to give.
    void nameObject(const QString &prefix, const QString &fullName);
    void setTitle(const QString &title);

private:
    void readFlag();

    ScreenFlag m_flag;
    QString m_title;
    QString m_baseTitle;
    bool m_visible = false;
    QPointer<QQuickItem> m_view;
};
