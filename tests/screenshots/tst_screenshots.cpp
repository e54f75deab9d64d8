#include "ExplorerShots.h"
#include "MonitorShots.h"
#include "ORNAVEL.h"
#include "model/ORNAVELMODEL.h"
#include "ui/components/InformationBox.h"
#include "util/DialogUtils.h"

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

struct Shot
{
    const char *name;
    std::function<void(DialogUtils *)> arrange;
};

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
    const char *screens[] = {"settings",    "settings-error", "login",      "login-filled",
                             "login-error", "login-offline",  "placeholder"};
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
    } else if (!explorershots::arrange(screen, navigator) && !monitorshots::arrange(screen, navigator)) {
        navigator->DisplayConnectionsDialog();
    }

    QQuickWindow *window = m_application->window();
    window->resize(size);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE(window->size(), size);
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
