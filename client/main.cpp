#include "ORNAVEL.h"

#include <QGuiApplication>
#include <QQuickStyle>

int main(int argc, char *argv[])
{
    // Follow the device's light or dark setting unless the environment asks for one.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_MATERIAL_THEME"))
        qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "System");
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Ornavel"));
    QGuiApplication::setApplicationName(QStringLiteral("Ornavel"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // The probe follows the user's server; the product address is the login screen's help link.
    ORNAVEL application((QUrl()));
    if (!application.start())
        return 1;
    return QGuiApplication::exec();
}
