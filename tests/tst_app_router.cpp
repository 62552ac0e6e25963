// The router and the application root: one page at a time, fresh pages, start location, the
// window's close button and the page keys.
#include "app.h"
#include "core/async/completion.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"
#include "startup/exit_codes.h"
#include "startup/wizard_run.h"
#include "support/fake_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace orvak;
using orvak::testing::FakeHost;

// Checks page navigation first with a bare AppRouter and plain test pages, then with the whole
// OrvakInstallerApp over a fake host and a scripted install service. Exits are read from the
// host's recorded exit codes, so a close that would end the program can be tested in-process. The
// installation moves only when a test opens the staging gate and then pushes events into the
// stream, which lets the close button be tried in each phase. The two declarations here let those
// types serve as columns in the data tables.
Q_DECLARE_METATYPE(orvak::InstallPhase)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// Pages with local state (a text field) that the router must not carry over.
void addTestRoutes(AppRouter &router, const QStringList &paths) {
    // The builder runs on a later go(), after this loop and the caller's list are gone, so each
    // one captures its own copy of the path.
    for (const QString &path : paths)
        router.addRoute(path, [path](ProviderContainer &, AppRouter &) {
            auto *page = new QWidget;
            // Naming the page after its path lets a test compare the page shown with the router's
            // currentPath().
            page->setObjectName(path);
            new QLineEdit(page);
            return page;
        });
}

// Looks at direct children only. A recursive search would also count the QLineEdit inside each
// page, and one page would look like two widgets.
QList<QWidget *> pagesIn(QWidget *host) {
    return host->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

// Staging waits until the test lets it go; the script's events come from the test.
class ScriptedService : public InstallService {
public:
    // Suspends until the test sets `staged`, so the installation stays in the staging phase for as
    // long as the test needs.
    QCoro::Task<> stagePayload() override {
        co_await staged.wait();
        co_return;
    }
    InstallEventStream run(const InstallConfig &) override { return events; }

    Completion<bool> staged;
    // Made up front so the test can write to it at any time. Every run() returns this same stream,
    // and once it is closed a second installation on the same service would find it closed too.
    InstallEventStream events = std::make_shared<Channel<InstallEvent>>();
};

struct AppFixture {
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    ProviderContainer container;
    std::unique_ptr<OrvakInstallerApp> app;

    AppFixture() {
        container.overrideWith<HostOperations>(hostOperationsProvider, host);
        container.overrideWith<InstallService>(installServiceProvider, service);
        installWindowFinish(container, host);
        app = std::make_unique<OrvakInstallerApp>(container);
        app->resize(760, 540);
    }
};

} // namespace

class TestAppRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void routerKeepsExactlyOnePage_data() {
        QTest::addColumn<QStringList>("moves");
        QTest::newRow("one") << QStringList{QStringLiteral("/a")};
        QTest::newRow("there and back")
            << QStringList{QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/a")};
        QTest::newRow("same path twice") << QStringList{QStringLiteral("/b"), QStringLiteral("/b")};
        // Neither "/nowhere" nor the empty path is registered, so of these five moves only /a, /c
        // and /b should show a page.
        QTest::newRow("with unknown paths")
            << QStringList{QStringLiteral("/a"), QStringLiteral("/nowhere"), QStringLiteral("/c"),
                           QString(), QStringLiteral("/b")};
    }

    void routerKeepsExactlyOnePage() {
        QFETCH(QStringList, moves);
        ProviderContainer container;
        QWidget host;
        AppRouter router(container, &host);
        addTestRoutes(router, {QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("/c")});
        QList<QPointer<QWidget>> shown;
        for (const QString &path : moves) {
            router.go(path);
            // No new page appeared, as after an unknown path. For the same path twice either
            // outcome is accepted: the page is kept, or a new one replaces it and the old one must
            // be gone by the end.
            if (!shown.isEmpty() && shown.last() == router.currentPage())
                continue;
            shown.append(router.currentPage());
            // Checked before deferred deletions are delivered, so a page that was left must
            // already have stopped being a child of the host here, even if it is deleted later.
            QCOMPARE(pagesIn(&host), QList<QWidget *>{router.currentPage()});
        }
        // No event loop runs in this test, so pages given to deleteLater() would stay alive unless
        // their deletion is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Stops one short of the end, because the last entry is the page still shown: with three
        // pages shown, entries 0 and 1 must be gone.
        for (qsizetype i = 0; i + 1 < shown.size(); ++i)
            QVERIFY2(shown[i].isNull(), "a page that was left still exists");
        QCOMPARE(pagesIn(&host).size(), 1);
        QCOMPARE(router.currentPage()->objectName(), router.currentPath());
    }

    void revisitedPageStartsAfresh() {
        ProviderContainer container;
        QWidget host;
        AppRouter router(container, &host);
        addTestRoutes(router, {QStringLiteral("/a"), QStringLiteral("/b")});
        router.go(QStringLiteral("/a"));
        QPointer<QWidget> first = router.currentPage();
        first->findChild<QLineEdit *>()->setText(QStringLiteral("typed"));
        router.go(QStringLiteral("/b"));
        router.go(QStringLiteral("/a"));
        // The QPointer turns null if the first page was deleted, so a new page that happens to
        // reuse its address can't be mistaken for it.
        QVERIFY(router.currentPage() != first.data());
        QCOMPARE(router.currentPage()->findChild<QLineEdit *>()->text(), QString());
    }

    void unknownPathChangesNothing() {
        ProviderContainer container;
        QWidget host;
        AppRouter router(container, &host);
        addTestRoutes(router, {QStringLiteral("/a")});
        router.go(QStringLiteral("/a"));
        QWidget *page = router.currentPage();
        // Created after the first go(), so it counts only changes caused by the two unknown paths
        // below.
        QSignalSpy changes(&router, &AppRouter::pageChanged);
        router.go(QStringLiteral("/b"));
        // Differs from the registered "/a" only in case, so this pins path matching as
        // case-sensitive.
        router.go(QStringLiteral("/A"));
        QCOMPARE(router.currentPage(), page);
        QCOMPARE(router.currentPath(), QStringLiteral("/a"));
        QCOMPARE(changes.size(), 0);
    }

    void startLocation_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("start");
        QTest::newRow("none") << QString() << QStringLiteral("/welcome");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/welcome");
        QTest::newRow("a route is kept")
            << QStringLiteral("/details") << QStringLiteral("/details");
    }

    void startLocation() {
        QFETCH(QString, initial);
        QFETCH(QString, start);
        QCOMPARE(resolveStartLocation(initial), start);
    }

    void welcomeIsTheFirstAndOnlyPage() {
        AppFixture f;
        QCOMPARE(f.app->router().currentPath(), QStringLiteral("/welcome"));
        QCOMPARE(pagesIn(f.app.get()), QList<QWidget *>{f.app->router().currentPage()});
        QCOMPARE(f.app->windowTitle(), QStringLiteral("Setup - Orvak Proxy"));
        QCOMPARE(f.app->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
        // QLocale() is the process-wide default, separate from the window's own locale checked
        // above, so both must be set.
        QCOMPARE(QLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(QApplication::palette().color(QPalette::Window),
                 QColor::fromRgba(OrvakColors::surface));
        QVERIFY(f.host->exitCodes.isEmpty());
    }

    void everyWizardPathHasAPage() {
        AppFixture f;
        // The app already starts on /welcome, so that path goes last, where reaching it is a real
        // move.
        for (const QString &path : {QStringLiteral("/details"), QStringLiteral("/progress"),
                                    QStringLiteral("/finish"), QStringLiteral("/welcome")}) {
            f.app->router().go(path);
            QCOMPARE(f.app->router().currentPath(), path);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(pagesIn(f.app.get()).size(), 1);
        }
    }

    void closeButtonPolicy_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<InstallPhase>("phase");
        QTest::addColumn<std::optional<int>>("exitCode");
        // Means that closing is ignored. It is a typed variable because a row's value must have
        // exactly its column's type, which a bare std::nullopt does not.
        const std::optional<int> none;
        using P = InstallPhase;
        QTest::newRow("welcome") << QStringLiteral("/welcome") << P::idle << std::optional(1);
        QTest::newRow("details") << QStringLiteral("/details") << P::idle << std::optional(1);
        QTest::newRow("details after a failure")
            << QStringLiteral("/details") << P::failure << std::optional(1);
        QTest::newRow("progress, staging") << QStringLiteral("/progress") << P::staging << none;
        QTest::newRow("progress, running") << QStringLiteral("/progress") << P::running << none;
        QTest::newRow("progress, just succeeded")
            << QStringLiteral("/progress") << P::success << std::optional(0);
        QTest::newRow("progress, just failed")
            << QStringLiteral("/progress") << P::failure << std::optional(1);
        QTest::newRow("finish after success")
            << QStringLiteral("/finish") << P::success << std::optional(0);
        QTest::newRow("finish after failure")
            << QStringLiteral("/finish") << P::failure << std::optional(1);
        QTest::newRow("finish, reset to idle")
            << QStringLiteral("/finish") << P::idle << std::optional(1);
        // /finish gives 1 when idle, so an empty result here can only come from the running phase.
        QTest::newRow("running wins over the path")
            << QStringLiteral("/finish") << P::running << none;
    }

    void closeButtonPolicy() {
        QFETCH(QString, path);
        QFETCH(InstallPhase, phase);
        QFETCH(std::optional<int>, exitCode);
        const std::optional<FailureKind> outcome = closeButtonOutcome(
            path, InstallState::initial().copyWith({.statusText = QString(), .phase = phase}));
        const std::optional<int> code =
            outcome ? std::optional(int(exitCodeFor(*outcome, RunFront::window))) : std::nullopt;
        QCOMPARE(code, exitCode);
    }

    void closeButtonFollowsTheInstallation() {
        AppFixture f;
        f.app->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.app.get()));

        // Nothing is installed yet, so closing asks the host to exit with 1. The fake only records
        // that, and the window itself must stay visible.
        f.app->close();
        QCOMPARE(f.host->exitCodes, QList<int>{1});
        QVERIFY(f.app->isVisible());

        auto notifier = f.container.read(installerProvider);
        // The task is kept so its end can be awaited below. The phase is checked right after the
        // call, without turning the event loop, so start() must reach staging before it returns.
        QCoro::Task<> installation =
            notifier->start(InstallConfig(QStringLiteral("office.example"), QStringLiteral("k")));
        QCOMPARE(notifier->state().phase(), InstallPhase::staging);
        f.app->close();
        // The close just above fell in staging and the next one falls in running. Neither may add
        // an exit code, so the list still holds only the 1 from the first close.
        f.service->staged.set(true);
        QTRY_COMPARE(notifier->state().phase(), InstallPhase::running);
        f.app->close();
        QCOMPARE(f.host->exitCodes, QList<int>{1});

        f.service->events->push(InstallFinished{0});
        f.service->events->close();
        QTRY_COMPARE(notifier->state().phase(), InstallPhase::success);
        // Waits for the controller's coroutine to finish, so it isn't left half-way when the
        // fixture is destroyed.
        QTRY_VERIFY(installation.isReady());
        f.app->router().go(QStringLiteral("/finish"));
        f.app->close();
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(f.host->exitCodes, (QList<int>{1, 0}));
    }

    void pageKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("primaryEnabled");
        QTest::addColumn<bool>("cancelEnabled");
        QTest::addColumn<QString>("focus"); // "field", "back" or "cancel"
        QTest::addColumn<QString>("clicked");
        QTest::newRow("Enter presses the primary button")
            << int(Qt::Key_Return) << true << true << QStringLiteral("field")
            << QStringLiteral("primary");
        QTest::newRow("keypad Enter too") << int(Qt::Key_Enter) << true << true
                                          << QStringLiteral("field") << QStringLiteral("primary");
        QTest::newRow("Enter on a disabled primary does nothing")
            << int(Qt::Key_Return) << false << true << QStringLiteral("field") << QString();
        // Here the primary button is enabled as well, so the row fails if Enter presses it instead
        // of, or in addition to, the focused one.
        QTest::newRow("Enter on a focused button presses that one")
            << int(Qt::Key_Return) << true << true << QStringLiteral("back")
            << QStringLiteral("back");
        QTest::newRow("Esc presses Cancel") << int(Qt::Key_Escape) << true << true
                                            << QStringLiteral("field") << QStringLiteral("cancel");
        QTest::newRow("Esc with a disabled Cancel does nothing")
            << int(Qt::Key_Escape) << true << false << QStringLiteral("field") << QString();
    }

    void pageKeys() {
        QFETCH(int, key);
        QFETCH(bool, primaryEnabled);
        QFETCH(bool, cancelEnabled);
        QFETCH(QString, focus);
        QFETCH(QString, clicked);

        auto *field = new QLineEdit;
        QAbstractButton *back = makeSecondaryButton(QStringLiteral("Back"));
        QAbstractButton *primary = makePrimaryButton(QStringLiteral("Next"));
        QAbstractButton *cancel = makeSecondaryButton(QStringLiteral("Cancel"));
        WizardScaffold page(QStringLiteral("Title"), QStringLiteral("Subtitle"), field,
                            {back, primary, cancel});
        bindPageKeys(&page, primary, cancel);
        primary->setEnabled(primaryEnabled);
        cancel->setEnabled(cancelEnabled);
        QStringList clicks;
        for (auto [button, name] : {std::pair{back, QStringLiteral("back")},
                                    std::pair{primary, QStringLiteral("primary")},
                                    std::pair{cancel, QStringLiteral("cancel")}})
            connect(button, &QAbstractButton::clicked, this,
                    [&clicks, label = name] { clicks << label; });

        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QWidget *target = focus == QLatin1String("back") ? static_cast<QWidget *>(back) : field;
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(clicks, clicked.isEmpty() ? QStringList() : QStringList{clicked});
    }

    void pageKeysToleratePagesWithoutButtons() {
        QWidget page;
        // Null stands for a button the page lacks. There is nothing to compare afterwards: the
        // test passes if both key presses return without a crash.
        bindPageKeys(&page, nullptr, nullptr);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QTest::keyClick(&page, Qt::Key_Return);
        QTest::keyClick(&page, Qt::Key_Escape);
    }
};

// The test class is declared in this source file rather than a header, so its moc output has to be
// included after it.
QTEST_MAIN(TestAppRouter)
#include "tst_app_router.moc"
