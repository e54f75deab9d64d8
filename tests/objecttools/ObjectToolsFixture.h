#pragma once

#include "ScriptedGuiTest.h"
#include "SoapTestServer.h"
#include "settings/ViewNames.h"
#include "ui/views/ActionsComponent.h"
#include "ui/views/DetailViewComponent.h"
#include "ui/views/SQLEditorComponent.h"
#include "util/DialogUtils.h"

#include <QGuiApplication>
#include <QQuickStyle>

namespace objecttools {

using ornavel::test::RecordedRequest;
using ornavel::test::SoapTestServer;

inline ornavel::Document parsed(const QString &xml)
{
    return ornavel::Document::parse(xml.toUtf8()).document;
}

/// The real application over the scriptable server, logged in and connected as the explorer
/// leaves it: a user, a profile, a schema, an object type and a selected row.
class Fixture
{
public:
    void start(const QSize &size = QSize(360, 640))
    {
        QVERIFY(guitest::startScripted(m_settings, m_server));
        launch(size);
    }

    /// The app ends and starts again over the same server and the same device settings, logged in
    /// as the same user: what the app keeps on the device must be there again.
    void restart(const QSize &size = QSize(360, 640))
    {
        guitest::closeAllBoxes();
        m_application.reset();
        ORNAVELMODEL::resetForTesting();
        launch(size);
    }

    void launch(const QSize &size)
    {
        m_application = std::make_unique<ORNAVEL>(QUrl(m_server->rootUrl()));
        QVERIFY(m_application->start());
        window()->resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
        QTRY_VERIFY(model->IsInternetConnectionAvailable());

        const auto user = UserInfoVO::create();
        user->setUSER_ID(7);
        user->setUSER_NAME(QStringLiteral("scott"));
        model->setUSER_INFO(user);
        const auto connection = ConnectionInfoVO::create();
        connection->setCONNECTION_ID(42);
        model->setCONNECTION_VO(connection);
        const auto schema = SchemaVO::create();
        schema->setSCHEMA_NAME(QStringLiteral("main"));
        schema->setSCHEMA_INDEX(2);
        model->setSELECTED_SCHEMA(schema);
        const auto objectType = SchemaVO::create();
        objectType->setOBJECT_TYPE_NAME(QStringLiteral("TABLES"));
        model->setSELECTED_SCHEMA_OBJECT(objectType);
        selectRow(QStringLiteral("<Row><TABLE_NAME>orders</TABLE_NAME><OWNER>main</OWNER></Row>"));
        navigator()->DisplayDatabaseExplorerView();
    }

    void stop()
    {
        guitest::closeAllBoxes();
        m_application.reset();
        m_server.reset();
        m_settings.reset();
    }

    static void selectRow(const QString &xml) { ORNAVELMODEL::getInstance()->setSELECTED_ROW(parsed(xml)); }

    [[nodiscard]] SoapTestServer *server() const { return m_server.get(); }
    [[nodiscard]] QQuickWindow *window() const { return m_application->window(); }
    [[nodiscard]] DialogUtils *navigator() const { return m_application->dialogUtils(); }
    /// The named control on the screen that shows.
    [[nodiscard]] QQuickItem *control(const char *name) const { return guitest::findShown(window(), name); }
    /// A shown item by name among the drawn items, which also finds delegates made by views.
    [[nodiscard]] QQuickItem *drawnControl(const char *name) const
    {
        return findDrawn(window()->contentItem(), QString::fromLatin1(name));
    }
    /// The named control, shown or not.
    [[nodiscard]] QQuickItem *anyControl(const char *name) const { return guitest::find(window(), name); }

private:
    static QQuickItem *findDrawn(QQuickItem *item, const QString &name)
    {
        if (!item || !item->isVisible())
            return nullptr;
        if (item->objectName() == name)
            return item;
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children) {
            if (QQuickItem *found = findDrawn(child, name))
                return found;
        }
        return nullptr;
    }

    std::unique_ptr<guitest::IsolatedSettings> m_settings;
    std::unique_ptr<SoapTestServer> m_server;
    std::unique_ptr<ORNAVEL> m_application;
};

} // namespace objecttools

#define OBJECTTOOLS_TEST_MAIN(TestClass)                                                                     \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        QGuiApplication app(argc, argv);                                                                     \
        QQuickStyle::setStyle(QStringLiteral("Material"));                                                   \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
