// The installed proxy's settings file as an upgrade reads it: the values the proxy itself would
// take, and a refusal, never naming the key, for a file that does not say clearly what they are.
#include "features/installer/data/lifecycle/installed_settings.h"
#include "features/installer/data/lifecycle/product_registration.h"
#include "support/fake_host.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

class TestInstalledSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void contents_data();
    void contents();
    void missingFileSaysWhetherTheProxyIsThere_data();
    void missingFileSaysWhetherTheProxyIsThere();
};

void TestInstalledSettings::contents_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("domain"); // null: refused
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("errorPart");

    const QByteArray comment =
        "# Orvak Proxy settings, written by install-offline.ps1. Run Setup again to change them.\n";
    QTest::newRow("as the script writes it")
        << comment + "pbx_domain=acme.orvak.cloud\nauth_key=k3y-0123456789\n"
        << u"acme.orvak.cloud"_s << u"k3y-0123456789"_s << QString();
    QTest::newRow("saved again with Windows line ends and a mark")
        << "\xEF\xBB\xBF" + comment + "auth_key=k3y-0123456789\r\npbx_domain=acme.orvak.cloud\r\n"
        << u"acme.orvak.cloud"_s << u"k3y-0123456789"_s << QString();
    // Everything after the first "=" is the value, as the proxy reads it.
    QTest::newRow("= inside the key") << QByteArray("pbx_domain=a.example\nauth_key=ab=cd==\n")
                                      << u"a.example"_s << u"ab=cd=="_s << QString();
    QTest::newRow("no final line end") << QByteArray("pbx_domain=a.example\nauth_key=k3y-0123")
                                       << u"a.example"_s << u"k3y-0123"_s << QString();
    QTest::newRow("other settings and a commented-out key")
        << QByteArray("#auth_key=old-key-000\nlog_level=debug\npbx_domain=a.example\n"
                      "auth_key=k3y-0123\n")
        << u"a.example"_s << u"k3y-0123"_s << QString();
    QTest::newRow("no key") << comment + "pbx_domain=a.example\n"
                            << QString() << QString() << u"has no auth_key"_s;
    QTest::newRow("empty domain") << QByteArray("pbx_domain=\nauth_key=k3y-0123456789\n")
                                  << QString() << QString() << u"has no pbx_domain"_s;
    QTest::newRow("key twice")
        << QByteArray("pbx_domain=a.example\nauth_key=k3y-0123456789\nauth_key=k3y-0123456789\n")
        << QString() << QString() << u"sets auth_key twice"_s;
    QTest::newRow("names are exact")
        << QByteArray("PBX_DOMAIN=a.example\nauth_key=k3y-0123456789\n") << QString() << QString()
        << u"has no pbx_domain"_s;
    QTest::newRow("non-ASCII key in UTF-8")
        << QByteArray("pbx_domain=a.example\nauth_key=k3y-\xC3\xA9t\xC3\xA9-0123\n")
        << u"a.example"_s << u"k3y-\u00E9t\u00E9-0123"_s << QString();
    // The same key saved as ANSI (Windows-1252) by an editor: the bytes are not UTF-8.
    QTest::newRow("saved as ANSI")
        << QByteArray("pbx_domain=a.example\nauth_key=k3y-0123456789-\xE9t\xE9\n") << QString()
        << QString() << u"is not valid UTF-8: save it as UTF-8"_s;
    QTest::newRow("a cut-off UTF-8 sequence at the end")
        << QByteArray("pbx_domain=a.example\nauth_key=k3y-0123456789\xC3") << QString() << QString()
        << u"is not valid UTF-8"_s;
    QTest::newRow("empty file") << QByteArray() << QString() << QString() << u"has no pbx_domain"_s;
    QTest::newRow("far too large")
        << QByteArray("pbx_domain=a.example\nauth_key=k3y-0123456789\n") +
               QByteArray(70 * 1024, '#')
        << QString() << QString() << u"too large"_s;
}

void TestInstalledSettings::contents() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, domain);
    QFETCH(QString, key);
    QFETCH(QString, errorPart);
    const InstalledSettingsReading reading = parseInstalledSettings(bytes);
    // Holds for refused files too: a file that cannot be used still counts as an installation.
    QVERIFY(reading.installed);
    // Tests for null, not empty, because null is the table's mark for a refusal.
    if (domain.isNull()) {
        QVERIFY(!reading.settings);
        QVERIFY2(reading.error.contains(errorPart), qPrintable(reading.error));
        QVERIFY(reading.error.contains(installedSettingsPath()));
        // Several refused rows contain this key, and error text may be shown or logged, so the key
        // must not appear in it.
        QVERIFY(!reading.error.contains(u"k3y-0123456789"_s));
        return;
    }
    // The parser's own error is printed if a row that should be accepted is refused.
    QVERIFY2(reading.settings, qPrintable(reading.error));
    QCOMPARE(reading.settings->pbxDomain, domain);
    QCOMPARE(reading.settings->authKey, key);
}

void TestInstalledSettings::missingFileSaysWhetherTheProxyIsThere_data() {
    QTest::addColumn<QStringList>("files");       // on the host
    QTest::addColumn<QStringList>("directories"); // on the host
    QTest::addColumn<bool>("entry");              // an Apps & features entry
    QTest::addColumn<QString>("error");           // its start when installed
    const QString missing = u"but its settings file C:\\OrvakProxy\\orvak-proxy.conf is missing."_s;
    const QString folder = u"C:\\OrvakProxy"_s;
    QTest::newRow("nothing installed")
        << QStringList() << QStringList() << false
        << u"No installed Orvak Proxy was found (there is no C:\\OrvakProxy\\orvak-proxy.conf)."_s;
    QTest::newRow("an empty folder of that name")
        << QStringList() << QStringList{folder} << false << u"No installed Orvak Proxy was found"_s;
    QTest::newRow("the proxy without its settings")
        << QStringList{u"C:\\OrvakProxy\\sipproxy.exe"_s} << QStringList{folder} << false
        << u"Orvak Proxy is installed (C:\\OrvakProxy\\sipproxy.exe is there), "_s + missing;
    QTest::newRow("the install script alone")
        << QStringList{u"C:\\OrvakProxy\\install-offline.ps1"_s} << QStringList{folder} << false
        << u"Orvak Proxy is installed (C:\\OrvakProxy\\install-offline.ps1 is there), "_s + missing;
    // What a failed uninstall leaves: the copy of Setup and the entry naming it.
    QTest::newRow("the copy of Setup and the entry")
        << QStringList{u"C:\\OrvakProxy\\setup\\OrvakProxySetup.exe"_s}
        << QStringList{folder, u"C:\\OrvakProxy\\setup"_s} << true
        << u"Orvak Proxy is installed (C:\\OrvakProxy\\setup is there), "_s + missing;
    QTest::newRow("the entry alone")
        << QStringList() << QStringList() << true
        << u"Orvak Proxy is installed (its Apps & features entry %1 is there), "_s + missing;
}

void TestInstalledSettings::missingFileSaysWhetherTheProxyIsThere() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, directories);
    QFETCH(bool, entry);
    QFETCH(QString, error);
    orvak::testing::FakeHost host;
    for (const QString &file : files)
        host.files.insert(file, "bytes");
    for (const QString &directory : directories)
        host.directories.insert(directory);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    FileProductRegistration registration(temp.filePath(u"OrvakProxy.ini"_s));
    if (entry)
        registration.write(productEntryFor(u"C:\\OrvakProxy"_s, u"C:\\OrvakProxy\\setup\\a.exe"_s,
                                           u"1.0.0"_s, 0, QDate(2026, 1, 5)));
    if (error.contains(u"%1"_s))
        error = error.arg(registration.location());

    const InstalledSettingsReading reading = readInstalledSettings(host, &registration);

    QVERIFY(!reading.settings);
    QCOMPARE(reading.installed, !error.startsWith(u"No installed"_s));
    QVERIFY2(reading.error.startsWith(error), qPrintable(reading.error));
    // Asked without the entry, the folder alone still tells.
    if (!directories.isEmpty())
        QCOMPARE(readInstalledSettings(host).error, reading.error);
}

QTEST_GUILESS_MAIN(TestInstalledSettings)
#include "tst_installed_settings.moc"
