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
    void confirmationAsksFirstAndCancelChangesNothing_data();
    void confirmationAsksFirstAndCancelChangesNothing();
};

void TestUninstallPages::outcomes_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("fails"); // what cannot be removed: "" nothing, "held", "unlistable"
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // a part of the message shown, in words
    QTest::newRow("removed") << true << QString() << u"Orvak Proxy was removed"_s << u"Finish"_s
                             << 0 << QString();
    QTest::newRow("nothing installed")
        << false << QString() << u"Orvak Proxy is not installed"_s << u"Finish"_s << 0 << QString();
    QTest::newRow("a file stays")
        << true << u"held"_s << u"Orvak Proxy was not removed completely"_s << u"Close"_s << 1
        << u"Could not delete C:\\OrvakProxy\\sipproxy.exe (The process cannot access the file)"_s;
    QTest::newRow("a folder that cannot be listed")
        << true << u"unlistable"_s << u"Orvak Proxy was not removed completely"_s << u"Close"_s << 1
        << u"Could not delete C:\\OrvakProxy\\logs: the folder's contents cannot be listed "
           u"(Access denied)."_s;
}

void TestUninstallPages::outcomes() {
    QFETCH(bool, installed);
    QFETCH(QString, fails);
    QFETCH(QString, heading);
    QFETCH(QString, button);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // The host's listing of a folder the run may not read, as Qt's host gives it.
    class UnlistableHost : public FakeHost {
    public:
        QStringList directoryEntries(const QString &path) override {
            if (unlistable.contains(path))
                throw FileSystemError(u"Cannot list folder"_s, path, u"Access denied"_s);
            return FakeHost::directoryEntries(path);
        }
        QSet<QString> unlistable;
    };
    auto host = std::make_shared<UnlistableHost>();
    host->commands.insert(u"sc.exe"_s, {FakeCommand::Kind::exits, 1060});
    host->commands.insert(u"powershell.exe"_s, {FakeCommand::Kind::exits, 0});
    host->commands.insert(u"taskkill"_s, {FakeCommand::Kind::exits, 128});
    const QString proxy = u"C:\\OrvakProxy\\sipproxy.exe"_s;
    const QString logs = u"C:\\OrvakProxy\\logs"_s;
    if (installed) {
        host->directories.insert(u"C:\\OrvakProxy"_s);
        host->files.insert(proxy, "proxy");
        host->directories.insert(logs);
        host->files.insert(logs + u"\\service.log"_s, "log");
    }
    if (fails == u"held")
        host->lockedFiles.insert(proxy);
    if (fails == u"unlistable")
        host->unlistable.insert(logs);
    ProviderContainer container;
    container.overrideWith<HostOperations>(hostOperationsProvider, host);
    installWindowFinish(container, host);
    UninstallSettings settings;
    settings.deleteRetryPause = std::chrono::milliseconds(1);

    UninstallApp app(container, settings, nullptr);
    app.resize(760, 540);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));
    // It asks first, and nothing has run yet.
    auto *confirm = qobject_cast<UninstallConfirmScreen *>(app.router().currentPage());
    QVERIFY(confirm);
    QVERIFY(host->calls.isEmpty());
    confirm->removeButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(app.router().currentPath(), u"/finish"_s, 10000);

    auto *page = qobject_cast<UninstallFinishScreen *>(app.router().currentPage());
    QVERIFY(page);
    QCOMPARE(page->heading()->accessibleName(), heading);
    QCOMPARE(page->primaryButton()->accessibleName(), button);
    QCOMPARE(page->errorText()->isVisible(), !fails.isEmpty());
    // The reason in words; the error's detail is for the log.
    const QString shown = page->errorText()->toPlainText();
    QVERIFY2(shown.contains(error), qPrintable(shown));
    QVERIFY2(!shown.contains(u"FileSystemError"_s) && !shown.contains(u"path = "_s),
             qPrintable(shown));
    QCOMPARE(host->files.contains(proxy), fails == u"held");
    QVERIFY(host->exitCodes.isEmpty());
    if (const QString folder = qEnvironmentVariable("ORVAK_SCREENSHOT_DIR");
        !folder.isEmpty() && fails == u"unlistable")
        app.grab().save(folder + u"/uninstall-failed.png"_s);

    app.close(); // closing once the outcome is known ends with it, like the button
    QCOMPARE(host->exitCodes, QList<int>{exitCode});
    page->primaryButton()->click();
    QCOMPARE(host->exitCodes, (QList<int>{exitCode, exitCode}));
}

void TestUninstallPages::confirmationAsksFirstAndCancelChangesNothing_data() {
    QTest::addColumn<bool>("byCloseButton"); // else by Cancel
    QTest::newRow("Cancel") << false;
    QTest::newRow("the window's close button") << true;
}

void TestUninstallPages::confirmationAsksFirstAndCancelChangesNothing() {
    QFETCH(bool, byCloseButton);
    auto host = std::make_shared<FakeHost>();
    host->directories.insert(u"C:\\OrvakProxy"_s);
    host->files.insert(u"C:\\OrvakProxy\\sipproxy.exe"_s, "proxy");
    ProviderContainer container;
    container.overrideWith<HostOperations>(hostOperationsProvider, host);
    UninstallApp app(container, UninstallSettings{}, nullptr);
    app.resize(760, 540);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app));

    auto *confirm = qobject_cast<UninstallConfirmScreen *>(app.router().currentPage());
    QVERIFY(confirm);
    const QString title = u"Remove Orvak Proxy from this computer?"_s;
    QCOMPARE(confirm->findChild<QLabel *>(u"scaffoldTitle"_s)->text(), title);
    // What goes: the service, the settings and the key.
    const QString detail = confirm->detailText()->accessibleName();
    for (const QString &part :
         {u"OrvakProxy service"_s, u"settings"_s, u"tunnel auth key"_s, u"C:\\OrvakProxy"_s})
        QVERIFY2(detail.contains(part), qPrintable(detail));
    QCOMPARE(confirm->removeButton()->text(), u"&Remove"_s);
    QCOMPARE(confirm->cancelButton()->text(), u"&Cancel"_s);
    QVERIFY(confirm->removeButton()->hasFocus() ||
            QTest::qWaitFor([confirm] { return confirm->removeButton()->hasFocus(); }));
    if (const QString folder = qEnvironmentVariable("ORVAK_SCREENSHOT_DIR"); !folder.isEmpty())
        app.grab().save(folder + u"/uninstall-confirm.png"_s);

    if (byCloseButton)
        app.close();
    else
        confirm->cancelButton()->click();
    // Nothing ran, nothing was touched: the end was the only call.
    QCOMPARE(host->calls, QStringList{u"exit 1"_s});
    QVERIFY(host->files.contains(u"C:\\OrvakProxy\\sipproxy.exe"_s));
}

QTEST_MAIN(TestUninstallPages)
#include "tst_uninstall_pages.moc"
