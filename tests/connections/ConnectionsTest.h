#pragma once

#include "GuiTest.h"
#include "SoapTestServer.h"
#include "settings/ViewNames.h"
#include "ui/views/ConnectionDetailsComponent.h"
#include "ui/views/ConnectionsComponent.h"
#include "ui/views/LoginComponent.h"
#include "ui/views/SettingsComponent.h"
#include "util/DialogUtils.h"
#include "util/Utilities.h"
#include "vo/ConnectionInfoVO.h"
#include "vo/RecordList.h"
#include "vo/UserInfoVO.h"

#include <QAccessible>
#include <QtQuickTest/quicktest.h>

namespace connectionstest {

using ornavel::test::SoapTestServer;

inline const QString getConnections = QStringLiteral("GetConnections");
inline const QString createConnection = QStringLiteral("CreateConnection");
inline const QString deleteConnection = QStringLiteral("DeleteConnection");
inline const QString schemasName = QStringLiteral("SchemasName");

/// One profile as the service lists it; an empty value leaves its child out. A server that keeps
/// passwords to itself marks it with passwordSaved ("yes" or "no") and sends an empty password;
/// without a mark the stored password comes along, as other servers of the contract send it.
inline QString profileXml(int id, const QString &name, const QString &database = {}, const QString &user = {},
                          const QString &host = {}, const QString &port = {}, const QString &type = {},
                          const QString &passwordSaved = {})
{
    QString xml =
        (passwordSaved.isEmpty() ? QStringLiteral("<Connection>")
                                 : QStringLiteral(R"(<Connection PasswordSaved="%1">)").arg(passwordSaved)) +
        QStringLiteral("<con_id>%1</con_id><con_nme>%2</con_nme>").arg(id).arg(name);
    const auto add = [&xml](const char *tag, const QString &value) {
        if (!value.isEmpty())
            xml += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), value);
    };
    add("db_nme", database);
    add("db_usr_nme", user);
    add("db_host_nme", host);
    add("db_port_id", port);
    add("db_typ_cd", type);
    add("db_usr_pwd", passwordSaved.isEmpty() ? QStringLiteral("stored-secret") : QString());
    return xml + QStringLiteral("</Connection>");
}

/// A list reply; databaseTypes is what a server announces in "@DatabaseTypes", none when empty.
inline QString listXml(const QStringList &profiles, const QString &databaseTypes = {})
{
    return (databaseTypes.isEmpty()
                ? QStringLiteral("<Connections>")
                : QStringLiteral(R"(<Connections DatabaseTypes="%1">)").arg(databaseTypes)) +
           profiles.join(QString()) + QStringLiteral("</Connections>");
}

inline QString errorXml(const QString &message, const QString &code)
{
    return QStringLiteral(R"(<Result Error="%1" ErrorCode="%2"/>)").arg(message, code);
}

/// The client started against the scriptable server (its reachability following that server),
/// with a user logged in and the connection list shown once its first reply is in.
class Fixture
{
public:
    Fixture()
    {
        ORNAVELMODEL::resetForTesting();
        QVERIFY(m_settings.isValid());
        QVERIFY(server.start());
        guitest::IsolatedSettings::storeRoot(server.rootUrl());
    }
    ~Fixture()
    {
        guitest::closeAllBoxes();
        application.reset();
    }

    void start(const QString &firstList)
    {
        server.setReply(getConnections, firstList);
        application = std::make_unique<ORNAVEL>(QUrl());
        QVERIFY(application->start());
        window()->resize(360, 640);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
        QTRY_VERIFY(model->IsInternetConnectionAvailable());
        const QSharedPointer<UserInfoVO> user = UserInfoVO::create();
        user->setUSER_ID(7);
        user->setUSER_NAME(QStringLiteral("scott"));
        model->setUSER_INFO(user);
        navigator()->DisplayConnectionsDialog();
        Utilities::getConnections();
        QTRY_VERIFY(!model->showbusycursor());
        QVERIFY(model->CONNECTIONS());
        server.clearRequests();
    }

    [[nodiscard]] QQuickWindow *window() const { return application->window(); }
    [[nodiscard]] DialogUtils *navigator() const { return application->dialogUtils(); }
    [[nodiscard]] QQuickItem *control(const char *name) const { return guitest::findShown(window(), name); }

    /// The rows of the list that are drawn, in list order.
    [[nodiscard]] QList<QQuickItem *> rows() const
    {
        QList<QQuickItem *> rows;
        // Delegates hang in the item tree, not under a QObject parent.
        QQuickItem *list = control("lstConnections");
        auto *content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
        if (!content)
            return rows;
        for (QQuickItem *row : content->childItems()) {
            if (row->objectName() == QLatin1String("connectionRow") && row->isVisible() &&
                row->property("index").toInt() >= 0)
                rows.append(row);
        }
        std::sort(rows.begin(), rows.end(), [](const QQuickItem *a, const QQuickItem *b) {
            return a->property("index").toInt() < b->property("index").toInt();
        });
        return rows;
    }
    /// A control of a row; none while the row is not there (yet).
    [[nodiscard]] static QQuickItem *inRow(QQuickItem *row, const char *name)
    {
        return row ? row->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
    }
    [[nodiscard]] static QString textIn(QQuickItem *row, const char *name)
    {
        QQuickItem *item = inRow(row, name);
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }

    SoapTestServer server;
    std::unique_ptr<ORNAVEL> application;

private:
    guitest::IsolatedSettings m_settings;
};

/// A named item anywhere under root in the item tree, which also holds what views and repeaters
/// create (those have no QObject parent to be found by).
inline QQuickItem *findItem(QQuickItem *root, const char *name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String(name))
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

/// Whether the button of that name on the profile form is shown and checked.
inline bool typeChosen(DialogUtils *navigator, const char *name)
{
    QQuickItem *button = findItem(navigator->dlgConnectionDetails()->view(), name);
    return button && button->isVisible() && button->property("checked").toBool();
}

/// Scrolls the profile form, as a user would, until the control is in view.
inline void reveal(QQuickItem *control)
{
    QVERIFY(control);
    QQuickItem *form = control;
    while (form && form->objectName() != QLatin1String("ConnectionDetailsView"))
        form = form->parentItem();
    QVERIFY(form);
    QQuickItem *flick = form->findChild<QQuickItem *>(QStringLiteral("formFlickable"));
    QVERIFY(flick);
    // Laid out first: a control just shown sits where the layout has not yet put it. Then asked
    // again until it holds, as a form still settling moves the control after a scroll.
    QVERIFY(QQuickTest::qWaitForPolish(control->window()));
    QTRY_VERIFY([&] {
        QMetaObject::invokeMethod(form, "ensureVisible", Q_ARG(QQuickItem *, control));
        const QRectF r = control->mapRectToItem(flick, QRectF(0, 0, control->width(), control->height()));
        return control->height() > 0 && r.top() >= 0 && r.bottom() <= flick->height();
    }());
}

/// Presses and releases a control at its centre, for the buttons that act at touch-down.
inline void press(QQuickItem *item)
{
    QVERIFY2(item && item->isVisible() && item->isEnabled(), item ? qPrintable(item->objectName()) : "none");
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mousePress(item->window(), Qt::LeftButton, {}, centre.toPoint());
    QTest::mouseRelease(item->window(), Qt::LeftButton, {}, centre.toPoint());
}

/// A password field as assistive technology sees it: named by its label, marked as a password
/// field, and the typed or stored characters nowhere.
inline void verifyPasswordAccessible(QQuickItem *field, const QString &label, const QString &secret)
{
    QVERIFY(field);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), label);
    QVERIFY(accessible->state().passwordEdit);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
                                         QAccessible::Help, QAccessible::Accelerator})
        QVERIFY2(!accessible->text(kind).contains(secret), qPrintable(accessible->text(kind)));
    QVERIFY(!accessible->textInterface());
    QVERIFY(!accessible->editableTextInterface());
    QVERIFY(!accessible->valueInterface());
    // It sits in the tree under its form, so a screen reader reaches it.
    QAccessibleInterface *parent = accessible->parent();
    QVERIFY(parent);
    QVERIFY(parent->indexOfChild(accessible) >= 0);
}

} // namespace connectionstest
