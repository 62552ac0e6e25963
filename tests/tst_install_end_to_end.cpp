// One whole installation through the controller with the real host: real staging into a
// temporary install folder, then a stand-in powershell.exe on PATH playing the install script.
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace orvak;
using namespace orvak::testing;

namespace {

// Records the Stop-Service call; for the install run it checks the arguments and that the script
// was staged, then plays the scenario named in ORVAK_TEST_SCENARIO (one line on standard error).
const QByteArray powershellStandIn = R"(#!/bin/sh
if [ "$1 $2" = "-NoProfile -Command" ]; then
  echo "$3" >> "$ORVAK_TEST_RECORD"
  exit 0
fi
if [ "$1 $2 $3 $4 $6 $8" != "-NoProfile -ExecutionPolicy Bypass -File -PbxDomain -AuthKey" ]; then
  echo "[FAIL] unexpected arguments: $*"
  exit 9
fi
if ! grep -q PbxDomain "$5"; then
  echo "[FAIL] install script not staged at $5"
  exit 8
fi
echo "[INFO] Installing Orvak Proxy for $7"
echo "  registering service" >&2
case "$ORVAK_TEST_SCENARIO" in
  success)
    echo "[OK] Service OrvakProxy is running"
    exit 0 ;;
  port-in-use)
    echo "[FAIL] Service did not start"
    echo "[FAIL]   Port 5060 is in use"
    exit 3 ;;
esac
)";

// Records its arguments and ends with a non-zero code. The success scenario still has to complete,
// so a failing taskkill must not stop the installation.
const QByteArray taskkillStandIn = R"(#!/bin/sh
echo "taskkill $*" >> "$ORVAK_TEST_RECORD"
exit 128
)";

} // namespace

// Runs the controller, the install service and the host operations together; only the two programs
// they start are replaced. The replacements are sh scripts, so a POSIX shell is needed.
class TestInstallEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wholeInstallation_data();
    void wholeInstallation();
};

void TestInstallEndToEnd::wholeInstallation_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("errorMessage");
    QTest::addColumn<int>("exitCode");
    // Counts standard output and standard error together: the [INFO] line, the untagged line on
    // standard error, then one [OK] line or two [FAIL] lines, which gives 3 or 4.
    QTest::addColumn<int>("lines");
    QTest::newRow("success") << "success"
                             << "success"
                             << "Installation complete" << QString() << 0 << 3;
    // The message is the last [FAIL] line without its tag and the spaces after it, and the exit
    // code is the script's own 3.
    QTest::newRow("script fails") << "port-in-use"
                                  << "failure"
                                  << "Installation failed"
                                  << "Port 5060 is in use" << 3 << 4;
}

void TestInstallEndToEnd::wholeInstallation() {
    QFETCH(QString, scenario);
    QFETCH(QString, phase);
    QFETCH(QString, status);
    QFETCH(QString, errorMessage);
    QFETCH(int, exitCode);
    QFETCH(int, lines);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString appDir = temp.filePath(QStringLiteral("Setup"));
    const QString payloadDir = appDir + QStringLiteral("/data/orvak_setup/assets/payload");
    const QString installDir = temp.filePath(QStringLiteral("OrvakProxy"));
    const QString binDir = temp.filePath(QStringLiteral("bin"));
    const QString record = temp.filePath(QStringLiteral("stop-commands.txt"));
    QVERIFY(writeFile(binDir + QStringLiteral("/powershell.exe"), powershellStandIn, true));
    QVERIFY(writeFile(binDir + QStringLiteral("/taskkill"), taskkillStandIn, true));
    // The payload folder beside the wizard holds what the build packaged.
    auto host = std::make_shared<HostInFolder>(appDir + QStringLiteral("/OrvakProxySetup"));
    for (const QString &name : payloadFiles) {
        QVERIFY(writeFile(payloadDir + u'/' + name,
                          host->loadAsset(QStringLiteral("assets/payload/") + name)));
    }
    // An old installation is running; its files are replaced.
    QVERIFY(writeFile(installDir + QStringLiteral("/sipproxy.exe"), "old proxy"));

    const ScopedEnv path("PATH", binDir.toLocal8Bit() + ":/usr/bin:/bin");
    const ScopedEnv scenarioEnv("ORVAK_TEST_SCENARIO", scenario.toLocal8Bit());
    const ScopedEnv recordEnv("ORVAK_TEST_RECORD", record.toLocal8Bit());

    ProviderContainer container;
    container.overrideWith<HostOperations>(hostOperationsProvider, host);
    InstallServiceSettings settings;
    settings.installDir = installDir;
    container.overrideWith(installServiceProvider,
                           std::make_shared<InstallService>(host, settings));
    const auto notifier = container.read(installerProvider);

    QList<InstallPhase> phases;
    QObject context;
    notifier->listen(&context,
                     [&phases](const InstallState *previous, const InstallState &current) {
                         if (!previous || previous->phase() != current.phase())
                             phases.append(current.phase());
                     });

    auto task = notifier->start(
        InstallConfig(QStringLiteral("acme.orvak.cloud"), QStringLiteral("k3y-0123456789")));
    QCOMPARE(notifier->state().phase(), InstallPhase::staging);
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 20000);

    const InstallState &state = notifier->state();
    const QString phaseName = state.phase() == InstallPhase::success   ? QStringLiteral("success")
                              : state.phase() == InstallPhase::failure ? QStringLiteral("failure")
                                                                       : QStringLiteral("other");
    QCOMPARE(phaseName, phase);
    QCOMPARE(phases,
             (QList<InstallPhase>{InstallPhase::staging, InstallPhase::running, state.phase()}));
    QCOMPARE(state.statusText(), status);
    QCOMPARE(state.errorMessage().value_or(QString()), errorMessage);
    QCOMPARE(state.exitCode(), std::optional<int>(exitCode));
    QCOMPARE(state.log().size(), lines);
    QCOMPARE(state.log().lastOfLevel(LogLevel::info)->text(),
             QStringLiteral("[INFO] Installing Orvak Proxy for acme.orvak.cloud"));
    QCOMPARE(state.progress(), state.phase() == InstallPhase::success ? 1.0 : 0.1 + 3 * 0.06);

    const QByteArray stopCommands = "Stop-Service -Name 'OrvakProxy' -Force -ErrorAction "
                                    "SilentlyContinue\ntaskkill /F /IM sipproxy.exe\n";
    if (state.phase() == InstallPhase::success) {
        for (const QString &name : payloadFiles)
            QCOMPARE(readFile(installDir + u'/' + name), readFile(payloadDir + u'/' + name));
        QCOMPARE(readFile(record), stopCommands);
        QVERIFY(state.rollbackLine().isEmpty());
        QVERIFY(!QFileInfo::exists(installDir + QStringLiteral("/previous")));
        return;
    }
    // The failed upgrade is undone: the old proxy is back, what it did not have is gone, and
    // what the script may have started is stopped before that.
    QCOMPARE(readFile(installDir + QStringLiteral("/sipproxy.exe")), QByteArray("old proxy"));
    for (const QString &name : payloadFiles.mid(1))
        QVERIFY2(!QFileInfo::exists(installDir + u'/' + name), qPrintable(name));
    QCOMPARE(readFile(record), stopCommands + stopCommands);
    // No sc.exe here to say whether the service ran: it is not started on a guess.
    QCOMPARE(state.rollbackLine(),
             QStringLiteral("The previous version of Orvak Proxy was put back, but its service "
                            "OrvakProxy is not running: Setup could not tell whether it was "
                            "running before (sc.exe could not be started: not found), so it did "
                            "not start it."));
}

QTEST_GUILESS_MAIN(TestInstallEndToEnd)
#include "tst_install_end_to_end.moc"
