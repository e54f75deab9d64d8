/*
 * Checks the image set that Icons offers, comparing its static lookups with the files in the
 * resource folder. The list from Icons::names() drives the per-image checks, and resourcePath()
 * and imageUrl() turn each name into something Qt can open. The button checks go through a family
 * and a size instead, and expect the same URL as the full image name gives. Two helpers decode an
 * image and measure its pixels, so a file that opens but draws nothing, or has the wrong colour,
 * is caught. The test methods share no state and can run in any order.
 */
#include <Icons.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QTest>

namespace {

// The three colours are sums while coverage() scans and become means from 0 to 1 at its end. They
// stay 0 when the image has no solid pixel, so a colour check on a faint image fails rather than
// divides by zero.
struct Coverage
{
    qsizetype visible = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
};

// Pixels a user would see, and the mean colour of the solid ones.
Coverage coverage(const QImage &image)
{
    Coverage result;
    qsizetype solid = 0;
    // A null image converts to another null image of height 0, so the loops are skipped and all
    // fields stay 0.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            // Alpha runs from 0 to 255, so the faintest edge pixels do not count as drawn. A pixel
            // of alpha 100 is visible but adds nothing to the colour, because blended edges would
            // blur the mean.
            if (pixel.alpha() >= 16) {
                ++result.visible;
            }
            if (pixel.alpha() >= 200) {
                ++solid;
                result.red += pixel.redF();
                result.green += pixel.greenF();
                result.blue += pixel.blueF();
            }
        }
    }
    if (solid > 0) {
        result.red /= double(solid);
        result.green /= double(solid);
        result.blue /= double(solid);
    }
    return result;
}

// Gives a null image when the name has no path or the file cannot be decoded, so callers check
// isNull() before they measure colours.
QImage render(const QString &name)
{
    QImageReader reader(Icons::resourcePath(name));
    return reader.read();
}

} // namespace

class TestIcons final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyImageRendersAtItsSize_data();
    void everyImageRendersAtItsSize();
    void resourcesHoldExactlyTheNamedImages();
    void propertiesNameTheirOwnImage();
    void messageBoxIconsAreUnmistakable();
    void buttonSizeForDensity_data();
    void buttonSizeForDensity();
    void buttonImageResolvesEveryFamily_data();
    void buttonImageResolvesEveryFamily();
    void unknownNamesGiveNothing_data();
    void unknownNamesGiveNothing();
};

void TestIcons::everyImageRendersAtItsSize_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : Icons::names()) {
        QTest::newRow(qPrintable(name)) << name;
    }
}

void TestIcons::everyImageRendersAtItsSize()
{
    QFETCH(QString, name);
    const QString path = Icons::resourcePath(name);
    QVERIFY2(QFile::exists(path), qPrintable(path));
    // The path starts with a colon, so the prefix turns ":/icons/X.svg" into "qrc:/icons/X.svg",
    // the URL form that QML loads.
    QCOMPARE(Icons::imageUrl(name), QUrl(QStringLiteral("qrc") + path));

    QImageReader reader(path);
    QVERIFY2(reader.canRead(), qPrintable(reader.errorString()));
    // Asked before read(), so this is the size the file declares; the decoded image is compared
    // with it below.
    const QSize size = reader.size();
    QVERIFY(!size.isEmpty());
    // A button image must really be drawn at the size its name promises.
    const QRegularExpressionMatch sized = QRegularExpression(QStringLiteral("Class(\\d+)$")).match(name);
    // A name ending in Class48 must declare 48 by 48. Names without that ending may have any size
    // that is not empty.
    if (sized.hasMatch()) {
        const int expected = sized.captured(1).toInt();
        QCOMPARE(size, QSize(expected, expected));
    }

    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    QVERIFY2(coverage(image).visible > 0, "the image draws nothing");
}

void TestIcons::resourcesHoldExactlyTheNamedImages()
{
    // Comparing whole sorted lists catches both directions: a file without a name and a name
    // without a file. Sorting is needed because names() need not follow the directory's order.
    QStringList files = QDir(QStringLiteral(":/icons")).entryList(QDir::Files);
    QStringList expected;
    for (const QString &name : Icons::names()) {
        expected.append(name + QStringLiteral(".svg"));
    }
    files.sort();
    expected.sort();
    QCOMPARE(files, expected);
}

void TestIcons::propertiesNameTheirOwnImage()
{
    const Icons icons;
    const QMetaObject *meta = icons.metaObject();
    int single = 0;
    // Starting at propertyOffset() leaves out what QObject itself declares, such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.metaType() != QMetaType::fromType<QUrl>()) {
            continue;
        }
        ++single;
        const QString name = QString::fromLatin1(property.name());
        QVERIFY2(Icons::names().contains(name), qPrintable(name));
        QCOMPARE(property.read(&icons).toUrl(), Icons::imageUrl(name));
    }
    // Every single image, that is every name that is not a sized button image, has its property.
    const qsizetype sized = Icons::buttonFamilies().size() * 3;
    QCOMPARE(single, Icons::names().size() - sized);
}

void TestIcons::messageBoxIconsAreUnmistakable()
{
    const QImage alert = render(QStringLiteral("AlertIcon"));
    const QImage info = render(QStringLiteral("InfoIcon"));
    QVERIFY(!alert.isNull());
    QVERIFY(!info.isNull());
    QVERIFY(alert != info);

    const Coverage error = coverage(alert);
    const Coverage notice = coverage(info);
    // The margin applies to means from 0 to 1. A mean of red 0.8, green 0.2 and blue 0.2 passes,
    // while yellow fails because its green is as strong as its red.
    QVERIFY2(error.red > error.blue + 0.3 && error.red > error.green + 0.3, "the error icon is not red");
    QVERIFY2(notice.blue > notice.red + 0.3, "the information icon is not blue");
}

// The rows pin both sides of each threshold: below 140 gives 28, from 140 up to 200 gives 36, and
// from 200 on gives 48.
void TestIcons::buttonSizeForDensity_data()
{
    QTest::addColumn<qreal>("density");
    QTest::addColumn<int>("size");
    QTest::newRow("no density") << 0.0 << 28;
    QTest::newRow("desktop 96") << 96.0 << 28;
    QTest::newRow("low 120") << 120.0 << 28;
    QTest::newRow("just below medium") << 139.9 << 28;
    QTest::newRow("medium starts at 140") << 140.0 << 36;
    QTest::newRow("design density 160") << 160.0 << 36;
    QTest::newRow("desktop 96 at 1.5x") << 144.0 << 36;
    QTest::newRow("just below high") << 199.9 << 36;
    QTest::newRow("high starts at 200") << 200.0 << 48;
    // Twice 96 is 192, which is still under 200, so this screen gets the middle size.
    QTest::newRow("desktop 96 at 2x") << 192.0 << 36;
    QTest::newRow("phone 320") << 320.0 << 48;
    QTest::newRow("phone 640") << 640.0 << 48;
}

void TestIcons::buttonSizeForDensity()
{
    QFETCH(qreal, density);
    QFETCH(int, size);
    QCOMPARE(Icons::buttonSizeForDensity(density), size);
}

void TestIcons::buttonImageResolvesEveryFamily_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("prefix");
    for (const QString &family : Icons::buttonFamilies()) {
        // Rebuilds the image name independently of Icons: a family "add" gives "AddClass", to
        // which the test appends the size. The upper-case row below expects the same prefix, so
        // the lookup must ignore case.
        const QString prefix = family.left(1).toUpper() + family.mid(1) + QStringLiteral("Class");
        QTest::newRow(qPrintable(family)) << family << prefix;
        QTest::newRow(qPrintable(family.toUpper())) << family.toUpper() << prefix;
    }
}

void TestIcons::buttonImageResolvesEveryFamily()
{
    QFETCH(QString, family);
    QFETCH(QString, prefix);
    const Icons icons;
    // The size depends on the screen the test runs on, so any of the three is accepted and the
    // expected URL is built from it.
    const int size = icons.buttonSize();
    QVERIFY(size == 48 || size == 36 || size == 28);

    const QUrl url = icons.buttonImage(family);
    QCOMPARE(url, Icons::imageUrl(prefix + QString::number(size)));
    // The URL's path has lost the qrc scheme, so a colon in front makes it a resource path that
    // QFile can open.
    QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()), qPrintable(url.toString()));
    for (const int each : {48, 36, 28}) {
        QCOMPARE(Icons::buttonImageName(family, each), prefix + QString::number(each));
    }
    QVERIFY(Icons::buttonImageName(family, 32).isEmpty());
}

// Each row goes through all three lookups, so a name added here must be neither an image name nor
// a button family.
void TestIcons::unknownNamesGiveNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("wrong case") << QStringLiteral("alerticon");
    QTest::newRow("with extension") << QStringLiteral("AlertIcon.svg");
    QTest::newRow("size not in the set") << QStringLiteral("AddClass32");
    QTest::newRow("not a button family") << QStringLiteral("close");
    QTest::newRow("path outside the set") << QStringLiteral("../icons/AlertIcon");
}

void TestIcons::unknownNamesGiveNothing()
{
    QFETCH(QString, name);
    const Icons icons;
    QVERIFY(icons.url(name).isEmpty());
    QVERIFY(Icons::resourcePath(name).isEmpty());
    QVERIFY(icons.buttonImage(name).isEmpty());
}

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
