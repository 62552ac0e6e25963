// The whole wizard through its root with the real host: welcome, details, progress and finish,
// staging into a temporary install folder and a stand-in powershell.exe playing the script.
#include "app.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/screens/details_screen.h"
#include "features/installer/presentation/screens/finish_screen.h"
#include "features/installer/presentation/screens/progress_screen.h"
#include "features/installer/presentation/screens/welcome_screen.h"
#include "features/installer/presentation/widgets/log_view/log_view.h"
#include "startup/wizard_run.h"
#include "support/real_host.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using namespace orvak;
using namespace orvak::testing;
using namespace std::chrono_literals;

namespace {

// Answers the Stop-Service call; for the install run plays ORVAK_TEST_SCENARIO, failing on the
// first run of "fail-once" and succeeding on the next.
const QByteArray powershellStandIn = R"(#!/bin/sh
if [ "$1 $2" = "-NoProfile -Command" ]; then
  exit 0
fi
echo "[INFO] Installing Orvak Proxy for $7 with key $9"
echo "plain progress output"
if [ "$ORVAK_TEST_SCENARIO" = "fail-once" ] && [ ! -e "$ORVAK_TEST_MARK" ]; then
  touch "$ORVAK_TEST_MARK"
  echo "[FAIL] Service did not start"
  echo "[FAIL]   Port 5060 is in use"
  exit 3
fi
echo "[OK] Service OrvakProxy is running"
exit 0
)";

// Does nothing and exits with 128. Since prepare() puts its folder first on PATH, a taskkill
// started by name ends up here and cannot end a real process.
const QByteArray taskkillStandIn = "#!/bin/sh\nexit 128\n";

// Gives null when the router shows another kind of screen, so the cast doubles as a check of which
// page is open.
template <typename Screen> Screen *page(OrvakInstallerApp &app) {
    return qobject_cast<Screen *>(app.router().currentPage());
}

} // namespace

// Both tests follow one pattern: prepare() builds folders, environment, host and container, the
// app runs on that container inside an inner scope, and cleanup() takes things down. The scope
// matters because the app holds widgets built on the container, which has to outlive them.
class TestWizardFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Short enough to keep the test quick, long enough to look at the progress page after success
    // and before the router moves on.
    void init() { ProgressScreen::setSuccessPause(200ms); }
    void cleanup() {
        // The pause is a static setting that outlives the test, so it is put back here, where Qt
        // Test comes even after a failed check.
        ProgressScreen::setSuccessPause(2s);
        // Released in the reverse order of prepare(): the container goes first, while the
        // environment it ran under is still in place.
        m_container.reset();
        m_mark.reset();
        m_scenario.reset();
        m_path.reset();
    }
    void installsThroughAllFourScreens();
    void failureThenBackAndSecondRun();

private:
    // Sets up folders, stand-ins and the root; returns false when the set-up failed.
    bool prepare(const QString &scenario);
    void typeDetailsAndPressNext(OrvakInstallerApp &app);

    // One folder serves both tests, so each scenario works in a subfolder of its own.
    QTemporaryDir m_temp;
    std::unique_ptr<ScopedEnv> m_path, m_scenario, m_mark;
    // Shared with the container and the install service, and kept here so that a test can read the
    // recorded exit codes afterwards.
    std::shared_ptr<HostInFolder> m_host;
    std::unique_ptr<ProviderContainer> m_container;
    QString m_installDir;
};

bool TestWizardFlow::prepare(const QString &scenario) {
    if (!m_temp.isValid())
        return false;
    const QString root = m_temp.filePath(scenario);
    const QString appDir = root + QStringLiteral("/Setup");
    const QString binDir = root + QStringLiteral("/bin");
    m_installDir = root + QStringLiteral("/OrvakProxy");
    if (!writeFile(binDir + QStringLiteral("/powershell.exe"), powershellStandIn, true) ||
        !writeFile(binDir + QStringLiteral("/taskkill"), taskkillStandIn, true))
        return false;
    m_host = std::make_shared<HostInFolder>(appDir + QStringLiteral("/OrvakProxySetup"));
    for (const QString &name : payloadFiles) {
        if (!writeFile(appDir + QStringLiteral("/data/orvak_setup/assets/payload/") + name,
                       m_host->loadAsset(QStringLiteral("assets/payload/") + name)))
            return false;
    }
    m_path = std::make_unique<ScopedEnv>("PATH", binDir.toLocal8Bit() + ":/usr/bin:/bin");
    m_scenario = std::make_unique<ScopedEnv>("ORVAK_TEST_SCENARIO", scenario.toLocal8Bit());
    m_mark = std::make_unique<ScopedEnv>("ORVAK_TEST_MARK",
                                         (root + QStringLiteral("/failed-once")).toLocal8Bit());
    m_container = std::make_unique<ProviderContainer>();
    m_container->overrideWith<HostOperations>(hostOperationsProvider, m_host);
    installWindowFinish(*m_container, m_host);
    InstallServiceSettings settings;
    settings.installDir = m_installDir;
    m_container->overrideWith(installServiceProvider,
                              std::make_shared<InstallService>(m_host, settings));
    return true;
}

void TestWizardFlow::typeDetailsAndPressNext(OrvakInstallerApp &app) {
    auto *details = page<DetailsScreen>(app);
    // A failed check returns from this helper alone; the calling test goes on but still counts as
    // failed.
    QVERIFY(details);
    // Nothing here sets the focus: the page has to put it in the domain field by itself.
    QTRY_COMPARE(QApplication::focusWidget(), details->domainField());
    // The blanks around the name are deliberate. The success test expects the script to receive
    // "acme.orvak.cloud" without them.
    QTest::keyClicks(details->domainField(), QStringLiteral(" acme.orvak.cloud "));
    QTest::keyClick(details->domainField(), Qt::Key_Tab);
    QTest::keyClicks(details->keyField(), QStringLiteral("k3y-0123456789"));
    QVERIFY(details->nextButton()->isEnabled());
    // Return in the last field has to submit the form just as a press of Next would.
    QTest::keyClick(details->keyField(), Qt::Key_Return);
    QCOMPARE(app.router().currentPath(), QStringLiteral("/progress"));
}

void TestWizardFlow::installsThroughAllFourScreens() {
    QVERIFY(prepare(QStringLiteral("success")));
    {
        OrvakInstallerApp app(*m_container);
        app.resize(760, 540);
        app.show();
        // Without an active window no widget has keyboard focus, and the focus check in
        // typeDetailsAndPressNext() would time out.
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QCOMPARE(app.router().currentPath(), QStringLiteral("/welcome"));
        page<WelcomeScreen>(app)->installButton()->click();
        QCOMPARE(app.router().currentPath(), QStringLiteral("/details"));

        typeDetailsAndPressNext(app);
        auto *progress = page<ProgressScreen>(app);
        QVERIFY(progress);
        const auto notifier = m_container->read(installerProvider);
        // Real child processes run here, hence the generous limit of 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(notifier->state().phase(), InstallPhase::success, 20000);
        // The pause keeps the finished run in view.
        QCOMPARE(app.router().currentPath(), QStringLiteral("/progress"));
        QTRY_COMPARE(progress->statusLabel()->text(), QStringLiteral("Installation complete"));
        // The script echoes its 7th argument as the domain and its 9th as the key, so this text
        // also pins the order of the command line.
        QTRY_COMPARE(progress->logView()->toPlainText(),
                     QStringLiteral("[INFO] Installing Orvak Proxy for acme.orvak.cloud with key "
                                    "k3y-0123456789\nplain progress output\n[OK] Service "
                                    "OrvakProxy is running"));

        QTRY_COMPARE(app.router().currentPath(), QStringLiteral("/finish"));
        auto *finish = page<FinishScreen>(app);
        QVERIFY(finish->succeeded());
        QCOMPARE(withoutMnemonic(finish->primaryButton()->text()), QStringLiteral("Finish"));
        QTest::keyClick(finish, Qt::Key_Return);
        // The host records the exit request instead of ending the test process; exactly one
        // request, with code 0, is expected.
        QCOMPARE(m_host->exitCodes, QList<int>{0});
        QVERIFY(QFile::exists(m_installDir + QStringLiteral("/sipproxy.exe")));
    }
}

void TestWizardFlow::failureThenBackAndSecondRun() {
    QVERIFY(prepare(QStringLiteral("fail-once")));
    {
        OrvakInstallerApp app(*m_container);
        app.resize(760, 540);
        app.show();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QTest::keyClick(page<WelcomeScreen>(app), Qt::Key_Return);
        QCOMPARE(app.router().currentPath(), QStringLiteral("/details"));
        typeDetailsAndPressNext(app);

        QTRY_COMPARE_WITH_TIMEOUT(app.router().currentPath(), QStringLiteral("/finish"), 20000);
        auto *finish = page<FinishScreen>(app);
        QVERIFY(!finish->succeeded());
        // The script prints two [FAIL] lines. The page shows the last one, stripped of its tag and
        // indentation: "[FAIL]   Port 5060 is in use" becomes "Port 5060 is in use".
        QCOMPARE(finish->errorText()->toPlainText(), QStringLiteral("Port 5060 is in use"));
        finish->backButton()->click();
        QCOMPARE(app.router().currentPath(), QStringLiteral("/details"));
        // Going back has to clear the failed run, so that the next one starts from a fresh state.
        QCOMPARE(m_container->read(installerProvider)->state().phase(), InstallPhase::idle);

        typeDetailsAndPressNext(app);
        QTRY_COMPARE_WITH_TIMEOUT(app.router().currentPath(), QStringLiteral("/finish"), 20000);
        finish = page<FinishScreen>(app);
        QVERIFY(finish->succeeded());
        finish->primaryButton()->click();
        // A single entry shows that neither the failed run nor the way back asked the program to
        // end.
        QCOMPARE(m_host->exitCodes, QList<int>{0});
    }
}

QTEST_MAIN(TestWizardFlow)
#include "tst_wizard_flow.moc"
