// The unattended install with the real host: stand-in net, taskkill and powershell.exe on PATH,
// staging into a temporary folder. Each exit code, the log's steps, and the auth key nowhere but
// in the install script's own -AuthKey argument.
#include "features/installer/presentation/providers/installer_provider.h"
#include "startup/silent_install_run.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QBuffer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace orvak;
using namespace orvak::testing;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The default key of a case. The checks after the run look for it in any letter case, so it has to
// be a text that nothing else in the log contains.
const QString key = u"k3y-0123456789"_s;
const QString standIns = QStringLiteral(ORVAK_TEST_SOURCE_DIR "/fixtures/setup");

enum class KeySource { file, standardInput, missingFile };

// One unattended install: what the stand-ins do, what Setup is given, and what it must answer.
struct SilentCase {
    QString scenario = u"success"_s; // the stand-in install script's
    QString rights = u"always"_s;    // the stand-in net's
    KeySource keySource = KeySource::file;
    QByteArray keyBytes = key.toUtf8() + "\n"; // the key file or standard input
    QString domain = u"acme.orvak.cloud"_s;
    bool powerShellThere = true;
    bool folderBlocked = false;  // a file stands where the install folder goes
    bool payloadBlocked = false; // a folder stands where sipproxy.exe goes
    bool upgrade = false; // over an installed version whose service runs; a failure puts it back
    int exitCode = 0;
    QStringList logged;
    QStringList progress;
};

} // namespace

// Lets a QTest column carry the struct. The macro has to stand at global scope, after the struct
// is complete.
Q_DECLARE_METATYPE(SilentCase)

class TestSilentInstall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exitCodesLogAndProgress_data();
    void exitCodesLogAndProgress();
    void authKeyReading_data();
    void authKeyReading();
};

void TestSilentInstall::exitCodesLogAndProgress_data() {
    QTest::addColumn<SilentCase>("testCase");

    QTest::newRow("installed") << SilentCase{
        .logged = {u"Auth key read from "_s, u"PBX domain: acme.orvak.cloud"_s,
                   u"Administrator rights: present"_s,
                   u"Stopping the service: powershell.exe -NoProfile -Command \"Stop-Service"_s,
                   u"Stop-Service ended with exit code 0"_s,
                   u"Stopping the proxy: taskkill /F /IM sipproxy.exe"_s,
                   u"taskkill ended with exit code 128"_s, u"Staged "_s, u"sipproxy.exe ("_s,
                   u"run-elevated.ps1 ("_s,
                   u"Running the install script: powershell.exe -NoProfile -ExecutionPolicy "
                   u"Bypass -File "_s,
                   u"-PbxDomain acme.orvak.cloud -AuthKey ********"_s,
                   u"Script: [INFO] Installing Orvak Proxy for acme.orvak.cloud"_s,
                   u"Script: [OK] Service OrvakProxy is running"_s,
                   u"The install script ended with exit code 0"_s,
                   u"Outcome: installed (install script exit code 0)"_s, u"Exit code 0"_s},
        .progress = {u"Copying files\u2026"_s,
                     u"Configuring Orvak Proxy and starting the service\u2026"_s,
                     u"Installing Orvak Proxy for acme.orvak.cloud"_s,
                     u"Service OrvakProxy is running"_s, u"Installation complete"_s}};
    QTest::newRow("key from standard input, trimmed like the field") << SilentCase{
        .keySource = KeySource::standardInput,
        .keyBytes = QByteArray("\xEF\xBB\xBF  ") + key.toUtf8() + " \t\r\nsecond line\n",
        .logged = {u"Auth key read from standard input"_s, u"Exit code 0"_s},
        .progress = {u"Installation complete"_s}};
    QTest::newRow("key file in UTF-16 with its mark, no line end") << SilentCase{
        .keyBytes = QByteArray("\xFF\xFE") +
                    QByteArray(reinterpret_cast<const char *>(key.utf16()), key.size() * 2),
        .logged = {u"Exit code 0"_s},
        .progress = {u"Installation complete"_s}};
    QTest::newRow("script writes the key back") << SilentCase{
        .scenario = u"echo-key"_s,
        .logged = {u"Script: [INFO] The key is ********"_s, u"Script: ******** accepted"_s},
        .progress = {u"The key is ********"_s}};
    QTest::newRow("script writes the key in odd places") << SilentCase{
        .scenario = u"echo-key-odd"_s,
        .logged = {u"Script: [INFO] Upper case ********"_s, u"Script: [INFO] Coloured ********"_s,
                   u"Script: Wrapped: ********"_s, u"Script: ******** was rejected"_s},
        .progress = {u"Upper case ********"_s, u"Coloured ********"_s}};
    QTest::newRow("script fails") << SilentCase{
        .scenario = u"fail"_s,
        .exitCode = 1,
        .logged = {u"Script: [FAIL] Port 5060 is in use"_s,
                   u"The install script ended with exit code 3"_s,
                   u"Outcome: failed \u2014 Port 5060 is in use (install script exit code 3)"_s,
                   u"Exit code 1"_s},
        .progress = {u"Installation failed"_s, u"Port 5060 is in use"_s}};
    QTest::newRow("script stops responding")
        << SilentCase{.scenario = u"stall"_s,
                      .exitCode = 1,
                      .logged = {u"The install script wrote nothing for 1500 ms and was stopped"_s,
                                 u"Outcome: failed \u2014 The installer stopped responding and was "
                                 u"terminated. (the install script was stopped)"_s,
                                 u"Exit code 1"_s},
                      .progress = {u"The installer stopped responding and was terminated."_s}};
    QTest::newRow("invalid domain") << SilentCase{
        .domain = u"example"_s,
        .exitCode = 2,
        .logged = {u"Enter a valid domain, e.g. yourcompany.orvak.cloud"_s, u"Exit code 2"_s},
        .progress = {u"Enter a valid domain, e.g. yourcompany.orvak.cloud"_s}};
    QTest::newRow("key too short") << SilentCase{
        .keyBytes = QByteArray("Zq7x\n"),
        .exitCode = 2,
        .logged = {u"Auth key looks too short \u2014 paste the full key"_s, u"Exit code 2"_s},
        .progress = {u"Auth key looks too short \u2014 paste the full key"_s}};
    QTest::newRow("empty standard input")
        << SilentCase{.keySource = KeySource::standardInput,
                      .keyBytes = QByteArray(),
                      .exitCode = 2,
                      .logged = {u"Tunnel Auth Key is required"_s},
                      .progress = {u"Tunnel Auth Key is required"_s}};
    QTest::newRow("key file missing") << SilentCase{
        .keySource = KeySource::missingFile,
        .keyBytes = QByteArray(),
        .exitCode = 2,
        .logged = {u"The file given with --auth-key-file does not exist."_s, u"Exit code 2"_s},
        .progress = {u"The file given with --auth-key-file does not exist."_s}};
    QTest::newRow("not elevated") << SilentCase{
        .rights = u"never"_s,
        .exitCode = 3,
        .logged = {u"Administrator rights: missing"_s, u"Setup needs administrator rights"_s,
                   u"Exit code 3"_s},
        .progress = {u"Setup needs administrator rights"_s}};
    QTest::newRow("files cannot be staged")
        << SilentCase{.folderBlocked = true,
                      .exitCode = 4,
                      .logged = {u"Outcome: failed \u2014 Could not copy installation files: "_s,
                                 u"Exit code 4"_s},
                      .progress = {u"Could not copy installation files: "_s}};
    QTest::newRow("upgrade whose file cannot be replaced is put back") << SilentCase{
        .payloadBlocked = true,
        .upgrade = true,
        .exitCode = 4,
        .logged = {u"Before the upgrade the service OrvakProxy is installed, running"_s,
                   u"Stop-Service ended with exit code 0"_s,
                   u"Outcome: failed \u2014 Could not copy installation files: "_s,
                   u"Cannot replace nssm.exe"_s, u"Put back "_s,
                   u"The previous version of Orvak Proxy was put back, and its service "
                   u"OrvakProxy runs again."_s,
                   u"Exit code 4"_s},
        .progress = {u"Putting the previous version of Orvak Proxy back\u2026"_s,
                     u"The previous version of Orvak Proxy was put back, and its service "
                     u"OrvakProxy runs again."_s}};
    QTest::newRow("upgrade whose script fails is put back") << SilentCase{
        .scenario = u"fail"_s,
        .upgrade = true,
        .exitCode = 1,
        .logged = {u"The install script ended with exit code 3"_s,
                   u"The previous version of Orvak Proxy was put back, and its service "
                   u"OrvakProxy runs again."_s,
                   u"Exit code 1"_s},
        .progress = {u"Port 5060 is in use"_s, u"The previous version of Orvak Proxy was put "
                                               u"back, and its service OrvakProxy runs again."_s}};
    // A key that starts with a dash travels joined to its parameter, and is logged that way.
    QTest::newRow("key that starts with a dash") << SilentCase{
        .keyBytes = u"-"_s.toUtf8() + key.toUtf8() + "\n",
        .logged = {u"-PbxDomain acme.orvak.cloud -AuthKey:********"_s, u"Exit code 0"_s},
        .progress = {u"Installation complete"_s}};
    QTest::newRow("upgrade whose script the watchdog stops is put back") << SilentCase{
        .scenario = u"stall"_s,
        .upgrade = true,
        .exitCode = 1,
        .logged = {u"The install script wrote nothing for 1500 ms and was stopped"_s,
                   u"The previous version of Orvak Proxy was put back, and its service "
                   u"OrvakProxy runs again."_s,
                   u"Exit code 1"_s},
        .progress = {u"The previous version of Orvak Proxy was put back, and its service "
                     u"OrvakProxy runs again."_s}};
    // A first install that fails stays as it is: nothing to put back, nothing said about it.
    QTest::newRow("PowerShell cannot be started") << SilentCase{
        .powerShellThere = false,
        .exitCode = 5,
        .logged = {u"Stopping the service: "_s, u"It could not be started: "_s,
                   u"PowerShell could not be started: "_s,
                   u"Outcome: failed \u2014 Could not start PowerShell. Ensure Windows "
                   u"PowerShell is installed."_s,
                   u"Exit code 5"_s},
        .progress = {u"Could not start PowerShell. Ensure Windows PowerShell is installed."_s}};
}

void TestSilentInstall::exitCodesLogAndProgress() {
    QFETCH(SilentCase, testCase);
    auto [scenario, rights, keySource, keyBytes, domain, powerShellThere, folderBlocked,
          payloadBlocked, upgrade, exitCode, logged, progress] = testCase;

#ifdef Q_OS_WIN
    // There the token tells the rights, PowerShell comes from the system folder (the stand-in
    // under Wine) and Wine's owners refuse a folder the test made beforehand.
    if (rights == u"never"_s)
        QSKIP("the rights come from the process token on Windows");
    if (!powerShellThere)
        QSKIP("PowerShell is taken from the system folder on Windows, not from PATH");
    if (payloadBlocked && orvak::testing::runningUnderWine())
        QSKIP("Wine reports its user, not Administrators, as the owner of the folder made here");
#endif
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString argvRecord = temp.filePath(u"argv.txt"_s);
    const QString bin = temp.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    for (const QString &program : {u"net"_s, u"taskkill"_s, u"powershell.exe"_s, u"sc.exe"_s}) {
        if ((program != u"powershell.exe" || powerShellThere) && (program != u"sc.exe" || upgrade))
            QVERIFY(QFile::link(standIns + u'/' + program, bin + u'/' + program));
    }
    // The stand-ins keep the service's state in the working folder.
    const QString previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(temp.path()));
    const auto restoreFolder = qScopeGuard([&previousFolder] { QDir::setCurrent(previousFolder); });
    ScopedEnv path("PATH", bin.toLocal8Bit() + ":/usr/bin:/bin");
    ScopedEnv argv("ORVAK_TEST_ARGV", argvRecord.toLocal8Bit());
    ScopedEnv rightsEnv("ORVAK_TEST_RIGHTS", rights.toLocal8Bit());
    ScopedEnv scenarioEnv("ORVAK_TEST_SCENARIO", scenario.toLocal8Bit());

    const QString installDir = temp.filePath(u"OrvakProxy"_s);
    if (folderBlocked)
        QVERIFY(writeFile(installDir, "not a folder"));
    if (upgrade) {
        for (const QString &name : payloadFiles + QStringList{u"orvak-proxy.conf"_s}) {
            if (!payloadBlocked || name != u"nssm.exe")
                QVERIFY(writeFile(installDir + u'/' + name, "previous " + name.toUtf8()));
        }
        QVERIFY(writeFile(temp.filePath(u"OrvakProxy.service"_s), ""));
        QVERIFY(writeFile(temp.filePath(u"OrvakProxy.running"_s), ""));
    }
    // Something that is not a file where a payload file goes: the first one, or after one that
    // an upgrade has replaced.
    if (payloadBlocked)
        QVERIFY(QDir().mkpath(installDir + (upgrade ? u"/nssm.exe"_s : u"/sipproxy.exe"_s) +
                              u"/inside"_s));
    CommandLine commandLine;
    commandLine.mode = CommandLine::Mode::silent;
    commandLine.pbxDomain = domain;
    commandLine.authKeyFile = temp.filePath(u"office.key"_s);
    QBuffer standardInput(&keyBytes);
    QVERIFY(standardInput.open(QIODevice::ReadOnly));
    if (keySource == KeySource::standardInput)
        commandLine.authKeyFile = standardInputName;
    else if (keySource == KeySource::file)
        QVERIFY(writeFile(*commandLine.authKeyFile, keyBytes));

    auto log = std::make_shared<SetupLog>(temp.filePath(u"setup.log"_s));
    auto host = std::make_shared<HostInFolder>(temp.filePath(u"Setup/OrvakProxySetup"_s));
    InstallServiceSettings settings;
    settings.installDir = installDir;
    settings.watchdogTimeout = 1500ms;
    settings.deleteRetryPause = 10ms;
    auto service = std::make_shared<InstallService>(host, settings);
    service->setReport(log);
    QStringList progressLines;
    int code = -1;
    {
        ProviderContainer container;
        container.overrideWith<HostOperations>(hostOperationsProvider, host);
        container.overrideWith(installServiceProvider, service);
        const std::shared_ptr<InstallerNotifier> notifier = container.read(installerProvider);
        code = QCoro::waitFor(
            runSilentInstall(container, commandLine,
                             SilentIo{.log = log,
                                      .standardInput = &standardInput,
                                      .progress = [&progressLines](const QString &line) {
                                          progressLines.append(line);
                                      }}));
        // Without a window no line of the script is kept, however many it writes.
        QVERIFY(notifier->state().log().isEmpty());
    }
    log->release();

    QCOMPARE(code, exitCode);
    const QString logText = readText(log->path());
    // Said only after a failed upgrade: never on success, never for a first install.
    QCOMPARE(logText.contains(u"The previous version of Orvak Proxy"_s), upgrade);
    if (upgrade) {
        for (const QString &name : payloadFiles + QStringList{u"orvak-proxy.conf"_s}) {
            if (!QFileInfo(installDir + u'/' + name).isDir())
                QCOMPARE(readFile(installDir + u'/' + name), "previous " + name.toUtf8());
        }
        QVERIFY(QFileInfo::exists(temp.filePath(u"OrvakProxy.running"_s)));
    }
    for (const QString &step : logged)
        QVERIFY2(logText.contains(step), qPrintable(u"missing: "_s + step + u"\n"_s + logText));
    for (const QString &line : progress) {
        QVERIFY2(progressLines.join(u'\n').contains(line),
                 qPrintable(u"missing: "_s + line + u"\n"_s + progressLines.join(u'\n')));
    }

    // The key is nowhere but in the install script's own -AuthKey argument.
    QVERIFY2(!logText.contains(key, Qt::CaseInsensitive), qPrintable(logText));
    QVERIFY(!progressLines.join(u'\n').contains(key, Qt::CaseInsensitive));
    const QStringList calls = readText(argvRecord).split(u'\n', Qt::SkipEmptyParts);
    for (const QString &call : calls) {
        if (call.contains(key))
            QVERIFY2(
                call.startsWith(u"powershell.exe -NoProfile -ExecutionPolicy Bypass -File "_s) &&
                    (call.endsWith(u" -AuthKey "_s + key) || call.endsWith(u" -AuthKey:-"_s + key)),
                qPrintable(call));
    }
    // Nothing touches the machine before the command line and the rights have been checked.
    const bool checkedRightsOnly = exitCode == 2 || exitCode == 3;
    if (checkedRightsOnly)
        QCOMPARE(calls, exitCode == 3 ? QStringList{u"net session"_s} : QStringList{});
    QCOMPARE(QFileInfo::exists(installDir), !checkedRightsOnly || folderBlocked);
}

// Three outcomes are told apart: a key, an empty key, which is read without error, and no value,
// which means that the input was refused with an error text.
void TestSilentInstall::authKeyReading_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fromStandardInput");
    QTest::addColumn<std::optional<QString>>("keyRead");

    const std::optional<QString> expected = key;
    QTest::newRow("first line of a file, CR LF") << key.toUtf8() + "\r\nnext\r\n"
                                                 << false << expected;
    QTest::newRow("no line end") << key.toUtf8() << false << expected;
    // White space outside ASCII goes too. It takes several bytes in UTF-8, so it can be recognised
    // only after decoding.
    QTest::newRow("white space of the field trimmed")
        << QByteArray("\xC2\xA0\xE3\x80\x80") + key.toUtf8() + "\xE2\x80\xAF\n"
        << false << expected;
    // The length is given because the zero bytes would otherwise end the data: 2 for the mark, 14
    // times 2 for the key and 2 for the line end make 32. The literal is cut into pieces because a
    // hex escape takes in all hex digits that follow it, so \x00 directly before 3 would be read
    // as one escape.
    QTest::newRow("UTF-16 big-endian with its mark") << QByteArray("\xFE\xFF\x00k\x00"
                                                                   "3\x00y\x00-\x00"
                                                                   "0\x00"
                                                                   "1\x00"
                                                                   "2\x00"
                                                                   "3\x00"
                                                                   "4\x00"
                                                                   "5"
                                                                   "\x00"
                                                                   "6\x00"
                                                                   "7\x00"
                                                                   "8\x00"
                                                                   "9\x00\n",
                                                                   32)
                                                     << false << expected;
    QTest::newRow("blank first line gives an empty key")
        << QByteArray("\n") + key.toUtf8() << false << std::optional<QString>(u""_s);
    QTest::newRow("standard input up to its line end")
        << key.toUtf8() + "\nrest that need not come" << true << expected;
    // A key longer than any real one is refused, never cut to a shorter one.
    QTest::newRow("line too long in a file") << QByteArray(70 * 1024, 'k') + "\n"
                                             << false << std::optional<QString>();
    // 71,680 bytes and no line end at all, so the refusal cannot depend on finding one.
    QTest::newRow("line too long on standard input")
        << QByteArray(70 * 1024, 'k') << true << std::optional<QString>();
}

void TestSilentInstall::authKeyReading() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fromStandardInput);
    QFETCH(std::optional<QString>, keyRead);
    QTemporaryDir temp;
    const QString file = temp.filePath(u"key.txt"_s);
    QVERIFY(writeFile(file, bytes));
    QBuffer standardInput(&bytes);
    QVERIFY(standardInput.open(QIODevice::ReadOnly));

    const AuthKeyReading reading =
        readAuthKey(fromStandardInput ? standardInputName : file, &standardInput);
    QCOMPARE(reading.key, keyRead);
    // Key and error exclude each other: the error text is empty exactly when there is a key, even
    // an empty one.
    QCOMPARE(reading.error.isEmpty(), keyRead.has_value());
}

QTEST_GUILESS_MAIN(TestSilentInstall)
#include "tst_silent_install.moc"
