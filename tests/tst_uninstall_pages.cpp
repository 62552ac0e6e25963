// The uninstall's pages under the offscreen platform, driven by the real uninstall on a fake host:
// the outcome each one shows and the code its button and the window's close button end with.
#include "core/router/app_router.h"
#include "core/state/provider_container.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/providers/uninstall_provider.h"
#include "features/installer/presentation/screens/finish_screen.h"
#include "features/installer/presentation/screens/uninstall_screens.h"
#include "startup/wizard_run.h"
#include "support/fake_host.h"
#include "uninstall_app.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orvak;
using namespace orvak::testing;

class TestUninstallPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outcomes_data();
    void outcomes();
};

void TestUninstallPages::outcomes_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("removed") << true << false << u"Orvak Proxy was removed"_s << u"Finish"_s << 0;
    QTest::newRow("nothing installed")
        << false << false << u"Orvak Proxy is not installed"_s << u"Finish"_s << 0;
    QTest::newRow("a file stays") << true << true << u"Orvak Proxy was not removed completely"_s
                                  << u"Close"_s << 1;
}

void TestUninstallPages::outcomes() {
    QFETCH(bool, installed);
    QFETCH(bool, locked);
    QFETCH(QString, heading);
    QFETCH(QString, button);
    QFETCH(int, exitCode);
    auto host = std::make_shared<FakeHost>();
    host->commands.insert(u"sc.exe"_s, {FakeCommand::Kind::exits, 1060});
    host->commands.insert(u"powershell.exe"_s, {FakeCommand::Kind::exits, 0});
    host->commands.insert(u"taskkill"_s, {FakeCommand::Kind::exits, 128});
    const QString proxy = u"C:\\OrvakProxy\\sipproxy.exe"_s;
    if (installed) {
        host->directories.insert(u"C:\\OrvakProxy"_s);
        host->files.insert(proxy, "proxy");
    }
    if (locked)
        host->lockedFiles.insert(proxy);
    ProviderContainer container;
    container.overrideWith<HostOperations>(hostOperationsProvider, host);
    installWindowFinish(container, host);
    UninstallSettings settings;
    settings.deleteRetryPause = std::chrono::milliseconds(1);

    UninstallApp app(container, settings, nullptr);
    app.resize(760, 540);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    QTRY_COMPARE_WITH_TIMEOUT(app.router().currentPath(), u"/finish"_s, 10000);

    auto *page = qobject_cast<UninstallFinishScreen *>(app.router().currentPage());
    QVERIFY(page);
    QCOMPARE(page->heading()->accessibleName(), heading);
    QCOMPARE(page->primaryButton()->accessibleName(), button);
    QCOMPARE(page->errorText()->isVisible(), locked);
    if (locked)
        QVERIFY2(page->errorText()->toPlainText().contains(proxy),
                 qPrintable(page->errorText()->toPlainText()));
    QCOMPARE(host->files.contains(proxy), locked);
    QVERIFY(host->exitCodes.isEmpty());

    app.close(); // closing once the outcome is known ends with it, like the button
    QCOMPARE(host->exitCodes, QList<int>{exitCode});
    page->primaryButton()->click();
    QCOMPARE(host->exitCodes, (QList<int>{exitCode, exitCode}));
}

QTEST_MAIN(TestUninstallPages)
#include "tst_uninstall_pages.moc"
