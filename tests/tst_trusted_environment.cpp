// Which environment variables an elevated run drops before Qt starts: those that point Qt at
// code or a platform elsewhere, in any spelling of their case, and nothing else.
#include "startup/trusted_environment.h"

#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

class TestTrustedEnvironment : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void redirectionsAreDropped_data();
    void redirectionsAreDropped();
    void theRestOfTheEnvironmentStays();
};

void TestTrustedEnvironment::redirectionsAreDropped_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("plugin path") << u"QT_PLUGIN_PATH"_s << true;
    QTest::newRow("platform plugin path") << u"QT_QPA_PLATFORM_PLUGIN_PATH"_s << true;
    QTest::newRow("platform") << u"QT_QPA_PLATFORM"_s << true;
    QTest::newRow("platform theme") << u"QT_QPA_PLATFORMTHEME"_s << true;
    QTest::newRow("generic plugins") << u"QT_QPA_GENERIC_PLUGINS"_s << true;
    QTest::newRow("font folder") << u"QT_QPA_FONTDIR"_s << true;
    QTest::newRow("style") << u"QT_STYLE_OVERRIDE"_s << true;
    QTest::newRow("input method") << u"QT_IM_MODULE"_s << true;
    QTest::newRow("OpenGL library") << u"QT_OPENGL_DLL"_s << true;
    QTest::newRow("OpenGL kind") << u"QT_OPENGL"_s << true;
    QTest::newRow("QML imports") << u"QML2_IMPORT_PATH"_s << true;
    // Windows finds a variable whatever the case it is asked in.
    QTest::newRow("lower case") << u"qt_plugin_path"_s << true;
    QTest::newRow("mixed case") << u"Qt_Qpa_Platform"_s << true;
    QTest::newRow("scale factor") << u"QT_SCALE_FACTOR"_s << false;
    QTest::newRow("message pattern") << u"QT_MESSAGE_PATTERN"_s << false;
    QTest::newRow("a longer name") << u"QT_PLUGIN_PATHS"_s << false;
    QTest::newRow("PATH") << u"PATH"_s << false;
    QTest::newRow("TEMP") << u"TEMP"_s << false;
    QTest::newRow("the key input limit") << u"ORVAK_KEY_INPUT_LIMIT_MS"_s << false;
}

void TestTrustedEnvironment::redirectionsAreDropped() {
    QFETCH(QString, name);
    QFETCH(bool, dropped);
    QCOMPARE(redirectsQtCode(name), dropped);
}

void TestTrustedEnvironment::theRestOfTheEnvironmentStays() {
    const QStringList environment{u"Path"_s, u"QT_PLUGIN_PATH"_s, u"SystemRoot"_s,
                                  u"QT_QPA_PLATFORM"_s, u"TEMP"_s};
    QCOMPARE(variablesToDropWhenElevated(environment),
             (QStringList{u"QT_PLUGIN_PATH"_s, u"QT_QPA_PLATFORM"_s}));
}

QTEST_GUILESS_MAIN(TestTrustedEnvironment)
#include "tst_trusted_environment.moc"
