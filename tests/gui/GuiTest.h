#pragma once

#include "Icons.h"
#include "ORNAVEL.h"
#include "model/ORNAVELMODEL.h"
#include "ui/components/InformationBox.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace guitest {

/// A loopback port nothing listens on: a probe of it finds the network unreachable.
inline QUrl unreachable()
{
    return QUrl(QStringLiteral("http://127.0.0.1:9/"));
}

/// The device's settings store in a folder of its own, so tests never read or write the user's.
class IsolatedSettings
{
public:
    IsolatedSettings() { QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path()); }
    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }
    [[nodiscard]] static QVariant storedRoot()
    {
        return QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"))
            .value(QStringLiteral("webserverurl"));
    }
    static void storeRoot(const QString &root)
    {
        QSettings(QStringLiteral("Ornavel"), QStringLiteral("Ornavel"))
            .setValue(QStringLiteral("webserverurl"), root);
    }

private:
    QTemporaryDir m_dir;
};

inline QQuickItem *find(QQuickWindow *window, const char *objectName)
{
    return window->findChild<QQuickItem *>(QString::fromLatin1(objectName));
}

/// The named control on the screen that shows, not on a hidden one.
inline QQuickItem *findShown(QQuickWindow *window, const char *objectName)
{
    const QList<QQuickItem *> items = window->findChildren<QQuickItem *>(QString::fromLatin1(objectName));
    for (QQuickItem *item : items) {
        if (item->isVisible())
            return item;
    }
    return nullptr;
}

inline void click(QQuickItem *item)
{
    QVERIFY2(item, "no such control");
    QVERIFY2(item->isVisible() && item->isEnabled(), qPrintable(item->objectName()));
    // A screen shown a moment ago may not have been laid out yet.
    const auto centre = [item] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); };
    QTRY_VERIFY2(QRectF(QPointF(), item->window()->size()).contains(centre()), qPrintable(item->objectName()));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre().toPoint());
}

/// Replaces the text of an input the way a user does: focus it, select all, type.
inline void typeInto(QQuickItem *input, const QString &text)
{
    QVERIFY2(input, "no such input");
    click(input);
    QTRY_VERIFY(input->hasActiveFocus());
    QTest::keyClick(input->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(input->window(), Qt::Key_Delete);
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, input->window(), Qt::Key_unknown, c, Qt::NoModifier);
    QCOMPARE(input->property("text").toString(), text);
}

inline QStringList openMessages()
{
    QStringList messages;
    for (const InformationBox *box : InformationBox::openBoxes())
        messages.append(box->title() + QLatin1Char(':') + box->message());
    return messages;
}

/// Answers every open box with its close button, so the next test starts clean.
inline void closeAllBoxes()
{
    QList<QPointer<QObject>> popups;
    for (InformationBox *box : InformationBox::openBoxes()) {
        popups.append(box->popup());
        box->close();
    }
    for (const QPointer<QObject> &popup : std::as_const(popups))
        QTRY_VERIFY(!popup);
}

/// Presses the OK button of the one open box.
inline void pressOk()
{
    const QList<InformationBox *> boxes = InformationBox::openBoxes();
    QCOMPARE(boxes.size(), 1);
    QTRY_VERIFY(boxes.constFirst()->popup() && boxes.constFirst()->popup()->property("opened").toBool());
    click(boxes.constFirst()->popup()->findChild<QQuickItem *>(QStringLiteral("btnOK")));
}

} // namespace guitest
