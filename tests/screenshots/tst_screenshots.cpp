#include "ExplorerShots.h"
#include "MonitorShots.h"
#include "ORNAVEL.h"
#include "model/ORNAVELMODEL.h"
#include "ui/components/InformationBox.h"
#include "util/DialogUtils.h"
#include "vo/ConnectionInfoVO.h"
#include "vo/RecordList.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// A loopback port that nothing listens on: the shots do not wait for any network.
const QUrl unreachable(QStringLiteral("http://127.0.0.1:9/"));

QSharedPointer<RecordList> sampleProfiles()
{
    struct Sample
    {
        const char *name, *type, *database, *user, *host, *port;
    };
    const Sample samples[] = {
        {"Sales", "PG", "sales", "ann", "db1.example.com", "5432"},
        {"Inventory", "SQLITE", "inventory.db", "", "", ""},
        {"Reporting warehouse with a long name", "PG", "warehouse", "report", "10.0.0.7", "5433"},
        {"Scratch", "", "", "", "", ""},
    };
    QSharedPointer<RecordList> list = RecordList::create();
    int id = 1;
    for (const Sample &sample : samples) {
        const QSharedPointer<ConnectionInfoVO> profile = ConnectionInfoVO::create();
        profile->setCONNECTION_ID(id++);
        profile->setCONNECTION_NAME(QString::fromUtf8(sample.name));
        profile->setDB_TYPE_CD(QString::fromUtf8(sample.type));
        profile->setDB_NAME(QString::fromUtf8(sample.database));
        profile->setDB_USER_NAME(QString::fromUtf8(sample.user));
        profile->setDB_HOST_NAME(QString::fromUtf8(sample.host));
        profile->setDB_PORT_ID(QString::fromUtf8(sample.port));
        list->append(profile);
    }
    return list;
}

/// A named item in the item tree, where list delegates live.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

class tst_screenshots final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void render_data();
    void render();
    void cleanupTestCase();

private:
    QTemporaryDir m_settingsDir;
    std::unique_ptr<ORNAVEL> m_application;
};

void tst_screenshots::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QVERIFY(QDir().mkpath(QStringLiteral(ORNAVEL_SCREENSHOT_DIR)));
    m_application = std::make_unique<ORNAVEL>(unreachable);
    QVERIFY(m_application->start());
    QVERIFY(m_application->window());
}

void tst_screenshots::cleanupTestCase()
{
    m_application.reset();
}

void tst_screenshots::render_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QSize>("size");

    const QList<QPair<const char *, QSize>> sizes = {
        {"phone", QSize(360, 640)}, {"phone-landscape", QSize(640, 360)}, {"tablet", QSize(1280, 800)}};
    const char *screens[] = {"settings",
                             "settings-error",
                             "login",
                             "login-filled",
                             "login-error",
                             "login-offline",
                             "placeholder",
                             "connections-empty",
                             "connections",
                             "connections-selected",
                             "connections-delete",
                             "connection-create",
                             "connection-edit",
                             "connection-error"};
    for (const char *screen : screens) {
        for (const auto &[sizeName, size] : sizes)
            QTest::addRow("%s-%s", screen, sizeName) << QString::fromLatin1(screen) << size;
    }
    for (const QString &screen : explorershots::names() + monitorshots::names()) {
        for (const auto &[sizeName, size] : sizes)
            QTest::addRow("%s-%s", qPrintable(screen), sizeName) << screen << size;
    }
}

void tst_screenshots::render()
{
    QFETCH(QString, screen);
    QFETCH(QSize, size);

    for (InformationBox *box : InformationBox::openBoxes())
        box->close();
    if (QObject *callout = m_application->window()->findChild<QObject *>(QStringLiteral("deleteCallout"))) {
        QMetaObject::invokeMethod(callout, "close");
        QTRY_VERIFY(!callout->property("visible").toBool());
    }
    ORNAVELMODEL *model = ORNAVELMODEL::getInstance();
    DialogUtils *navigator = m_application->dialogUtils();
    model->setWEB_SERVER_ROOT_PATH(QString());

    if (screen.startsWith(QLatin1String("settings"))) {
        navigator->DisplaySettingsDialog();
        if (screen == QLatin1String("settings-error"))
            InformationBox::showError(QStringLiteral("Webserver Path Required."));
    } else if (screen.startsWith(QLatin1String("login"))) {
        model->setWEB_SERVER_ROOT_PATH(QStringLiteral("http://127.0.0.1:8085"));
        navigator->DisplayLoginDialog();
        if (screen == QLatin1String("login-filled")) {
            navigator->dlgLogin()->setUserName(QStringLiteral("demo"));
            navigator->dlgLogin()->setPassword(QStringLiteral("secret"));
        } else if (screen == QLatin1String("login-error")) {
            InformationBox::showError(navigator->dlgLogin()->validateForm());
        } else if (screen == QLatin1String("login-offline")) {
            InformationBox::showInfo(QStringLiteral("Internet connection is not available."));
        }
    } else if (explorershots::names().contains(screen)) {
        explorershots::arrange(screen, navigator);
    } else if (monitorshots::names().contains(screen)) {
        monitorshots::arrange(screen, navigator);
    } else if (screen.startsWith(QLatin1String("connections"))) {
        model->setCONNECTIONS(screen == QLatin1String("connections-empty") ? RecordList::create()
                                                                           : sampleProfiles());
        navigator->DisplayConnectionsDialog();
    } else if (screen.startsWith(QLatin1String("connection-"))) {
        if (screen == QLatin1String("connection-edit")) {
            model->setCONNECTIONS(sampleProfiles());
            navigator->DisplayConnectionDetailsDialog(ConnectionDetailsRequest{
                QStringLiteral("Edit"), model->CONNECTIONS()->shared(0).objectCast<ConnectionInfoVO>()});
        } else {
            navigator->DisplayConnectionDetailsDialog(ConnectionDetailsRequest{QStringLiteral("Create"), {}});
            if (screen == QLatin1String("connection-error"))
                navigator->dlgConnectionDetails()->save();
        }
    } else {
        navigator->DisplayDetailView();
    }

    QQuickWindow *window = m_application->window();
    window->resize(size);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE(window->size(), size);
    if (screen == QLatin1String("connections-selected") || screen == QLatin1String("connections-delete")) {
        QQuickItem *list = findItem(window->contentItem(), QStringLiteral("lstConnections"));
        QVERIFY(list);
        QTRY_COMPARE(list->width(), qMin(qreal(size.width() - 24), qreal(840)));
        list->setProperty("currentIndex", 0);
        if (screen == QLatin1String("connections-delete")) {
            // The rows follow the new window size a frame later.
            QQuickItem *remove = nullptr;
            const auto centre = [&remove] {
                return remove->mapToScene(QPointF(remove->width() / 2, remove->height() / 2));
            };
            QTRY_VERIFY((remove = findItem(window->contentItem(), QStringLiteral("btnRemoveConnection"))) &&
                        QRectF(QPointF(), window->size()).contains(centre()));
            QTest::mouseClick(window, Qt::LeftButton, {}, centre().toPoint());
            auto *callout = window->findChild<QObject *>(QStringLiteral("deleteCallout"));
            QTRY_VERIFY(callout->property("opened").toBool());
        }
    }
    // Pop-ups finish their opening transition; grabbing then renders a fresh frame.
    for (InformationBox *box : InformationBox::openBoxes())
        QTRY_VERIFY(box->popup() && box->popup()->property("opened").toBool());
    // A resize reaches the render target a frame or two after the window.
    QImage image;
    QTRY_COMPARE((image = window->grabWindow()).size(), size * window->devicePixelRatio());

    // A picture of one colour means nothing was drawn.
    const QRgb first = image.pixel(0, image.height() / 2);
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 7) {
        for (int x = 0; x < image.width() && !varied; x += 7)
            varied = image.pixel(x, y) != first;
    }
    QVERIFY2(varied, "the screen rendered as a single colour");

    const QString file = QStringLiteral(ORNAVEL_SCREENSHOT_DIR "/%1-%2x%3.png")
                             .arg(screen)
                             .arg(size.width())
                             .arg(size.height());
    QVERIFY2(image.save(file), qPrintable(file));
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tst_screenshots test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshots.moc"
