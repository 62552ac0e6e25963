// --status's facts from real files in a sandbox and the stand-in sc.exe on PATH: what is installed,
// whether the service runs, the last run; the text, the JSON object and the exit codes, never the
// key.
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/data/lifecycle/install_layout.h"
#include "features/installer/data/lifecycle/installation_status.h"
#include "features/installer/data/lifecycle/product_registration.h"
#include "features/installer/data/setup_log/run_logs.h"
#include "startup/exit_codes.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace Qt::StringLiterals;
using namespace orvak;
using namespace orvak::testing;

Q_DECLARE_METATYPE(orvak::ServiceState)

namespace {

const QString standIns = QStringLiteral(ORVAK_TEST_SOURCE_DIR "/fixtures/setup");
const QByteArray key = "k3y-Secret-0123456789";

InstallationStatus readNow(HostOperations &host, ProductRegistration *registration) {
    auto task = readInstallationStatus(
        {.host = host, .registration = registration, .logFolder = defaultLogFolder()});
    return QCoro::waitFor(task);
}

} // namespace

class TestInstallationStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void serviceStateFromQuery_data();
    void serviceStateFromQuery();
    void nothingInstalled();
    void installedAndRunning();
    void installedButStopped();
    void entryOwnedElsewhere();
    void lastFailedRunIsShown();
    void serviceQueryThatHangsIsUnknown();

private:
    void install(const QByteArray &serviceState);

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_previousFolder;
    std::unique_ptr<ScopedEnv> m_path;
    std::unique_ptr<ScopedEnv> m_argv;
    std::unique_ptr<FileProductRegistration> m_registration;
};

void TestInstallationStatus::init() {
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_temp->path()));
    m_path = std::make_unique<ScopedEnv>("PATH", (standIns + u":/usr/bin:/bin"_s).toLocal8Bit());
    m_argv = std::make_unique<ScopedEnv>("ORVAK_TEST_ARGV",
                                         m_temp->filePath(u"argv.txt"_s).toLocal8Bit());
    m_registration = std::make_unique<FileProductRegistration>(
        m_temp->filePath(productEntryFileFor(uninstallKeyPath)));
}

void TestInstallationStatus::cleanup() {
    m_registration.reset();
    m_argv.reset();
    m_path.reset();
    QDir::setCurrent(m_previousFolder);
    m_temp.reset();
}

// What a successful install leaves: the settings file, the entry, the service's marker.
void TestInstallationStatus::install(const QByteArray &serviceState) {
    QVERIFY(writeFile(m_temp->filePath(u"C:/OrvakProxy/orvak-proxy.conf"_s),
                      "# Orvak Proxy\r\npbx_domain=pbx.example.com\r\nauth_key=" + key + "\r\n"));
    m_registration->write(productEntryFor(orvak::installDir,
                                          orvak::installDir + u"\\setup\\OrvakProxySetup.exe"_s,
                                          u"2.1.0"_s, 1024 * 1024, QDate(2026, 12, 30)));
    QVERIFY(writeFile(m_temp->filePath(u"OrvakProxy.service"_s), serviceState));
}

void TestInstallationStatus::serviceStateFromQuery_data() {
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("output");
    QTest::addColumn<ServiceState>("state");
    const QString header = u"SERVICE_NAME: OrvakProxy"_s;
    const QString type = u"        TYPE               : 10  WIN32_OWN_PROCESS  "_s;
    QTest::newRow("running") << 0
                             << QStringList{header, type,
                                            u"        STATE              : 4  RUNNING "_s}
                             << ServiceState::running;
    QTest::newRow("stopped") << 0
                             << QStringList{header, u"        STATE              : 1  STOPPED "_s}
                             << ServiceState::notRunning;
    QTest::newRow("starting") << 0
                              << QStringList{u"        STATE              : 2  START_PENDING"_s}
                              << ServiceState::notRunning;
    QTest::newRow("localised words, same number")
        << 0 << QStringList{u"        STATE              : 4  WIRD AUSGEF\u00dcHRT"_s}
        << ServiceState::running;
    QTest::newRow("missing") << 1060 << QStringList{u"[SC] OpenService FAILED 1060:"_s}
                             << ServiceState::missing;
    QTest::newRow("access denied")
        << 5 << QStringList{u"[SC] OpenService FAILED 5:"_s} << ServiceState::unknown;
    QTest::newRow("no state line") << 0 << QStringList{header} << ServiceState::unknown;
}

void TestInstallationStatus::serviceStateFromQuery() {
    QFETCH(int, exitCode);
    QFETCH(QStringList, output);
    QFETCH(ServiceState, state);
    QCOMPARE(serviceStateFrom(exitCode, output), state);
}

void TestInstallationStatus::nothingInstalled() {
    QtHostOperations host;
    const InstallationStatus status = readNow(host, m_registration.get());
    QVERIFY(!status.installed);
    QCOMPARE(status.service, ServiceState::missing);
    QCOMPARE(int(statusCodeOf(status)), int(StatusCode::notInstalled));
    QVERIFY(statusText(status).startsWith(u"Orvak Proxy: not installed\n"_s));
    const QJsonObject json =
        QJsonDocument::fromJson(statusJson(status, int(statusCodeOf(status)))).object();
    QCOMPARE(json.value(u"installed"_s).toBool(true), false);
    QCOMPARE(json.value(u"service"_s).toString(), u"missing"_s);
    QVERIFY(json.value(u"lastRun"_s).isNull());
    QCOMPARE(json.value(u"exitCode"_s).toInt(), 11);
    // sc.exe was asked, with the service's name.
    QVERIFY(readText(m_temp->filePath(u"argv.txt"_s)).contains(u"sc.exe query OrvakProxy"_s));
}

void TestInstallationStatus::installedAndRunning() {
    install("RUNNING");
    QtHostOperations host;
    const InstallationStatus status = readNow(host, m_registration.get());
    QVERIFY(status.installed);
    QVERIFY(status.entryFound);
    QCOMPARE(status.version, u"2.1.0"_s);
    QCOMPARE(status.installDate, u"2026-12-30"_s);
    QCOMPARE(status.pbxDomain, u"pbx.example.com"_s);
    QCOMPARE(status.service, ServiceState::running);
    QCOMPARE(int(statusCodeOf(status)), int(StatusCode::installedAndRunning));

    const QString text = statusText(status);
    for (const QString &line :
         {u"Orvak Proxy: installed"_s, u"Version: 2.1.0"_s, u"Installed on: 2026-12-30"_s,
          u"PBX domain: pbx.example.com"_s, u"Install folder: C:\\OrvakProxy"_s,
          u"Service OrvakProxy: running"_s, u"Last run: (none recorded)"_s})
        QVERIFY2(text.split(u'\n').contains(line), qPrintable(text));
    const QByteArray json = statusJson(status, int(statusCodeOf(status)));
    QVERIFY(json.endsWith('\n'));
    QCOMPARE(json.count('\n'), 1);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    QCOMPARE(object.value(u"installed"_s).toBool(), true);
    QCOMPARE(object.value(u"version"_s).toString(), u"2.1.0"_s);
    QCOMPARE(object.value(u"installDate"_s).toString(), u"2026-12-30"_s);
    QCOMPARE(object.value(u"pbxDomain"_s).toString(), u"pbx.example.com"_s);
    QCOMPARE(object.value(u"service"_s).toString(), u"running"_s);
    QCOMPARE(object.value(u"exitCode"_s).toInt(), 0);
    for (const QByteArray &rendering : {text.toUtf8(), json})
        QVERIFY(!rendering.contains(key) && !rendering.toLower().contains(key.toLower()));
}

void TestInstallationStatus::installedButStopped() {
    install("");
    QtHostOperations host;
    const InstallationStatus status = readNow(host, m_registration.get());
    QVERIFY(status.installed);
    QCOMPARE(status.service, ServiceState::notRunning);
    QCOMPARE(int(statusCodeOf(status)), int(StatusCode::installedNotRunning));
    QVERIFY(statusText(status).contains(u"Service OrvakProxy: installed, not running\n"_s));
    QCOMPARE(QJsonDocument::fromJson(statusJson(status, int(statusCodeOf(status))))
                 .object()
                 .value(u"service"_s)
                 .toString(),
             u"not-running"_s);

    // The service gone while the files stay: installed, not running.
    QVERIFY(QFile::remove(m_temp->filePath(u"OrvakProxy.service"_s)));
    const InstallationStatus withoutService = readNow(host, m_registration.get());
    QVERIFY(withoutService.installed);
    QCOMPARE(withoutService.service, ServiceState::missing);
    QCOMPARE(int(statusCodeOf(withoutService)), int(StatusCode::installedNotRunning));
}

// An MSI keeps the Apps & features entry: the settings and the last run tell the version.
void TestInstallationStatus::entryOwnedElsewhere() {
    install("RUNNING");
    m_registration->remove();
    QtHostOperations host;
    writeLastRunRecord(host, defaultLogFolder(),
                       {.run = u"install"_s,
                        .outcome = u"succeeded"_s,
                        .exitCode = 0,
                        .version = u"2.2.0"_s,
                        .pbxDomain = u"pbx.example.com"_s,
                        .logPath = u"C:\\Windows\\Logs\\OrvakProxySetup\\a.log"_s,
                        .finished = QDateTime::currentDateTimeUtc()});
    const InstallationStatus status = readNow(host, m_registration.get());
    QVERIFY(status.installed);
    QVERIFY(!status.entryFound);
    QCOMPARE(status.version, u"2.2.0"_s);
    QVERIFY(status.installDate.isEmpty());
    QCOMPARE(int(statusCodeOf(status)), int(StatusCode::installedAndRunning));
    QCOMPARE(QJsonDocument::fromJson(statusJson(status, int(statusCodeOf(status))))
                 .object()
                 .value(u"entry"_s)
                 .toBool(true),
             false);
}

void TestInstallationStatus::lastFailedRunIsShown() {
    install("");
    QtHostOperations host;
    const QString log = u"C:\\Windows\\Logs\\OrvakProxySetup\\2026-12-31_210501_install.log"_s;
    writeLastRunRecord(host, defaultLogFolder(),
                       {.run = u"upgrade"_s,
                        .outcome = u"script-failed"_s,
                        .exitCode = 1,
                        .version = u"2.3.0"_s,
                        .pbxDomain = u"pbx.example.com"_s,
                        .logPath = log,
                        .message = u"The install script failed: Port 5060 is in use"_s,
                        .finished = QDateTime(QDate(2026, 12, 31), QTime(21, 6), Qt::UTC)});
    const InstallationStatus status = readNow(host, m_registration.get());
    // A failed upgrade does not make its version the installed one.
    QCOMPARE(status.version, u"2.1.0"_s);
    const QString text = statusText(status);
    QVERIFY2(text.contains(u"Last run: upgrade failed (script-failed), exit code 1, 2026-12-31 "
                           u"21:06:00 UTC\n"_s),
             qPrintable(text));
    QVERIFY(
        text.contains(u"Last run's message: The install script failed: Port 5060 is in use\n"_s));
    QVERIFY(text.contains(u"Last run's log: "_s + log + u'\n'));
    const QJsonObject lastRun =
        QJsonDocument::fromJson(statusJson(status, int(statusCodeOf(status))))
            .object()
            .value(u"lastRun"_s)
            .toObject();
    QCOMPARE(lastRun.value(u"run"_s).toString(), u"upgrade"_s);
    QCOMPARE(lastRun.value(u"outcome"_s).toString(), u"script-failed"_s);
    QCOMPARE(lastRun.value(u"exitCode"_s).toInt(), 1);
    QCOMPARE(lastRun.value(u"logPath"_s).toString(), log);
    QCOMPARE(lastRun.value(u"finished"_s).toString(), u"2026-12-31T21:06:00Z"_s);
}

// An sc.exe that never answers is stopped at the limit; the rest is still reported.
void TestInstallationStatus::serviceQueryThatHangsIsUnknown() {
    install("RUNNING");
    const QString slow = m_temp->filePath(u"slow"_s);
    QVERIFY(writeFile(slow + u"/sc.exe"_s, "#!/bin/sh\nexec sleep 30\n", true));
    ScopedEnv path("PATH", (slow + u":/usr/bin:/bin"_s).toLocal8Bit());
    QtHostOperations host;
    QElapsedTimer clock;
    clock.start();
    auto task = readInstallationStatus({.host = host,
                                        .registration = m_registration.get(),
                                        .logFolder = defaultLogFolder(),
                                        .serviceQueryLimit = std::chrono::milliseconds(300)});
    const InstallationStatus status = QCoro::waitFor(task);
    QVERIFY(clock.elapsed() < 10000);
    QCOMPARE(status.service, ServiceState::unknown);
    QVERIFY(status.installed);
    QCOMPARE(int(statusCodeOf(status)), int(StatusCode::installedNotRunning));
    QVERIFY(statusText(status).contains(u"Service OrvakProxy: unknown"_s));
}

QTEST_GUILESS_MAIN(TestInstallationStatus)
#include "tst_installation_status.moc"
