#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

// Sets the display's Xft.dpi, as GNOME's text scaling and KDE's font DPI do through xrdb.
void setXftDpi(int dpi)
{
    QProcess xrdb;
    xrdb.start(QStringLiteral("xrdb"), {QStringLiteral("-merge")});
    xrdb.write(QByteArray("Xft.dpi: ") + QByteArray::number(dpi) + "\n");
    xrdb.closeWriteChannel();
    ASSERT_TRUE(xrdb.waitForFinished(10000));
    ASSERT_EQ(xrdb.exitCode(), 0);
}

// The editor's sizes in device pixels, measured by a fresh process that reads the desktop's
// scaling as it starts.
QJsonObject metrics(const QStringList& environment)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUENDRIL_EDITOR_METRICS_EXE), {});
    EXPECT_TRUE(process.waitForFinished(30000));
    const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    EXPECT_FALSE(result.isEmpty()) << process.readAllStandardError().toStdString();
    return result;
}

} // namespace

TEST(EditorFontScaling, TextLineNumbersAndStatusLineGrowWithTheDesktopsFontDpi)
{
    struct Row {
        const char* name;
        int xftDpi;
        QStringList environment;
    };
    // Qt turns the DPI into a device pixel ratio unless told not to; both ways the text grows.
    const QString noRatio = QStringLiteral("QT_ENABLE_HIGHDPI_SCALING=0");
    const Row rows[] = {
        {"Xft.dpi", 144, {}},
        {"QT_FONT_DPI", 96, {QStringLiteral("QT_FONT_DPI=144")}},
        {"QT_SCALE_FACTOR", 96, {QStringLiteral("QT_SCALE_FACTOR=1.5")}},
        {"Xft.dpi without a pixel ratio", 144, {noRatio}},
        {"QT_FONT_DPI without a pixel ratio", 96, {noRatio, QStringLiteral("QT_FONT_DPI=144")}},
    };
    setXftDpi(96);
    const QJsonObject base = metrics({});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        setXftDpi(row.xftDpi);
        const QJsonObject scaled = metrics(row.environment);
        setXftDpi(96);
        for (const char* key : {"lineHeight", "margin", "statusText"}) {
            SCOPED_TRACE(key);
            const double before = base.value(QLatin1String(key)).toDouble();
            const double after = scaled.value(QLatin1String(key)).toDouble();
            ASSERT_GT(before, 0);
            // Within the rounding of whole pixels at each size.
            EXPECT_NEAR(after / before, 1.5, 2.0 / before) << before << " -> " << after;
        }
        // The status line holds its larger text.
        EXPECT_GE(scaled.value(QLatin1String("statusHeight")).toDouble(),
                  scaled.value(QLatin1String("statusText")).toDouble() + 4);
    }
}
