// The wizard's start sequence on a fake host and real widgets: which programs run for each answer
// of the rights check and the relaunch, when this copy hands over to the elevated one, and the
// prepared window when it does not.
#include "app.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/widgets/accessibility.h"
#include "features/installer/presentation/widgets/another_setup_dialog.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"
#include "startup/wizard_run.h"
#include "support/startup_checks.h"

#include <QAbstractButton>
#include <QAccessibleEvent>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <QCoroTask>

#include <memory>

using namespace orvak;
using namespace orvak::testing;
using namespace Qt::StringLiterals;

class TestWizardStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startSequence_data();
    void startSequence();
    void handedOverProcessNeverCreatesAWindow();
    void secondWizardSaysSoAndEndsWith1618_data();
    void secondWizardSaysSoAndEndsWith1618();
    void wizardHoldsTheLockWhileItRuns();
};

void TestWizardStartup::startSequence_data() {
    QTest::addColumn<Command>("net");
    QTest::addColumn<Command>("powershell");
    // Says that this process is itself the relaunched copy, while the next column says whether it
    // is expected to start powershell.exe.
    QTest::addColumn<bool>("relaunched");
    QTest::addColumn<bool>("relaunchAttempted");
    // The exit code passed on after a hand-over. Empty means that this process carries on with its
    // own window.
    QTest::addColumn<std::optional<int>>("handedOverWith");

    const std::optional<int> notHandedOver;
    QTest::newRow("elevated") << Command::exits0 << Command::exits0 << false << false
                              << notHandedOver;
    QTest::newRow("relaunch accepted, installed")
        << Command::exits2 << Command::exits0 << false << true << std::optional<int>(0);
    // A failure of the elevated copy must not read as success to whoever started this one.
    QTest::newRow("relaunch accepted, cancelled or failed")
        << Command::exits2 << Command::exits1 << false << true << std::optional<int>(1);
    // Refusing elevation does not end the wizard: it opens here without the rights.
    QTest::newRow("relaunch declined")
        << Command::exits2 << Command::declined << false << true << notHandedOver;
    // If the check cannot run, that counts as having no rights, so the relaunch is still tried.
    QTest::newRow("net missing, relaunch declined")
        << Command::missing << Command::declined << false << true << notHandedOver;
    QTest::newRow("net missing, relaunch accepted")
        << Command::missing << Command::exits0 << false << true << std::optional<int>(0);
    // A relaunch that cannot start is handled like a declined one.
    QTest::newRow("powershell missing")
        << Command::exits2 << Command::missing << false << true << notHandedOver;
    // The relaunched copy never starts another, whatever the check says.
    QTest::newRow("relaunched copy still without rights")
        << Command::exits2 << Command::exits0 << true << false << notHandedOver;
    QTest::newRow("relaunched copy, net missing")
        << Command::missing << Command::exits0 << true << false << notHandedOver;
    QTest::newRow("relaunched copy with rights")
        << Command::exits0 << Command::exits0 << true << false << notHandedOver;
}

void TestWizardStartup::startSequence() {
    QFETCH(Command, net);
    QFETCH(Command, powershell);
    QFETCH(bool, relaunched);
    QFETCH(bool, relaunchAttempted);
    QFETCH(std::optional<int>, handedOverWith);
    const bool handedOver = handedOverWith.has_value();
    auto host = std::make_shared<RecordingHost>();
    script(*host, u"net"_s, net);
    script(*host, u"powershell.exe"_s, powershell);

    StartupOptions options;
    options.relaunched = relaunched;
    options.preloadBranding = true;
    Startup startup(
        host,
        [](ProviderContainer &container) -> std::unique_ptr<QWidget> {
            return std::make_unique<OrvakInstallerApp>(container);
        },
        options);
    QCOMPARE(QCoro::waitFor(startup.run()), !handedOver);

    QStringList programs;
    for (const auto &[program, arguments] : host->runs)
        programs.append(program);
    const QStringList expected =
        relaunchAttempted ? QStringList{u"net"_s, u"powershell.exe"_s} : QStringList{u"net"_s};
    QCOMPARE(programs, expected);

    if (handedOver) {
        QCOMPARE(host->exitCodes, QList<int>{*handedOverWith});
        QVERIFY(!startup.window());
        QVERIFY(!startup.container());
        return;
    }
    QVERIFY(host->exitCodes.isEmpty());
    QVERIFY(startup.window());
    // The whole program shares the host that start-up used.
    QCOMPARE(startup.container()->read(hostOperationsProvider).get(), host.get());
    QTRY_VERIFY(startup.window()->isVisible());
    QCOMPARE(visibleTopLevels(), QList<QWidget *>{startup.window()});
    verifyPreparedWindow(*startup.window());
}

void TestWizardStartup::handedOverProcessNeverCreatesAWindow() {
    auto host = std::make_shared<RecordingHost>();
    script(*host, u"net"_s, Command::exits2);
    script(*host, u"powershell.exe"_s, Command::exits0);
    // Counts calls of the window factory, which also catches a root that is built but not shown.
    int rootsBuilt = 0;
    Startup startup(host, [&rootsBuilt](ProviderContainer &) {
        ++rootsBuilt;
        return std::make_unique<QWidget>();
    });

    QVERIFY(!QCoro::waitFor(startup.run()));
    // Gives work still queued in the event loop time to run, so that a window opened late would be
    // noticed.
    QTest::qWait(50);
    QCOMPARE(rootsBuilt, 0);
    QVERIFY(visibleTopLevels().isEmpty());
}

void TestWizardStartup::secondWizardSaysSoAndEndsWith1618_data() {
    QTest::addColumn<QString>("closedBy");
    QTest::newRow("OK") << u"ok"_s;
    QTest::newRow("Enter") << u"enter"_s;
    QTest::newRow("Esc") << u"escape"_s;
    QTest::newRow("title bar") << u"close"_s;
}

void TestWizardStartup::secondWizardSaysSoAndEndsWith1618() {
    QFETCH(QString, closedBy);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const SetupLock other(folder.path());
    QCOMPARE(other.status(), SetupLock::Status::acquired);
    auto host = std::make_shared<RecordingHost>();
    script(*host, u"net"_s, Command::exits0);
    int rootsBuilt = 0;
    StartupOptions options;
    options.takeLock = [&folder] { return std::make_unique<SetupLock>(folder.path()); };
    Startup startup(
        host,
        [&rootsBuilt](ProviderContainer &) {
            ++rootsBuilt;
            return std::make_unique<QWidget>();
        },
        options);
    QList<QAccessible::Event> alerts;
    setAccessibilityObserver([&alerts](QAccessibleEvent &event) {
        if (event.type() == QAccessible::Alert &&
            event.object()->objectName() == u"anotherSetupRunningMessage"_s)
            alerts.append(event.type());
    });

    QVERIFY(!QCoro::waitFor(startup.run()));
    const auto shownMessage = []() -> AnotherSetupDialog * {
        for (QWidget *widget : visibleTopLevels()) {
            if (widget->objectName() == u"anotherSetupRunningMessage"_s)
                return qobject_cast<AnotherSetupDialog *>(widget);
        }
        return nullptr;
    };
    QTRY_VERIFY(shownMessage());
    QPointer<AnotherSetupDialog> message = shownMessage();
    QVERIFY(QTest::qWaitForWindowExposed(message));
    QCOMPARE(rootsBuilt, 0);
    QVERIFY(!startup.container());
    setAccessibilityObserver({});
    QCOMPARE(alerts.size(), 1);

    // In the wizard's look: its palette and fonts, the header band, the primary button.
    QCOMPARE(message->palette().color(QPalette::Window),
             OrvakTheme::build().palette.color(QPalette::Window));
    QVERIFY(message->findChild<WizardScaffold *>());
    QCOMPARE(message->okButton()->property(buttonRoleProperty).toString(), u"primary"_s);
    QVERIFY(qobject_cast<QPushButton *>(message->okButton())->isDefault());
    QTRY_COMPARE(QApplication::focusWidget(), message->okButton());
    // The reason in words, read out by a screen reader; no number anywhere the person sees.
    QVERIFY(message->messageLabel()->accessibleName().startsWith(
        u"Another Orvak Proxy Setup is running on this PC. Nothing was changed"_s));
    QCOMPARE(message->accessibleDescription(), message->messageLabel()->accessibleName());
    QVERIFY(!message->accessibleName().isEmpty());
    const QRegularExpression digit(u"\\d"_s);
    QStringList seen{message->windowTitle(), message->accessibleName(),
                     message->accessibleDescription()};
    for (const QLabel *label : message->findChildren<QLabel *>()) {
        QTextDocument shown; // what the label shows, without its markup
        shown.setHtml(label->text());
        seen << shown.toPlainText() << label->accessibleName();
    }
    for (const QAbstractButton *button : message->findChildren<QAbstractButton *>())
        seen << button->text() << button->accessibleName();
    for (const QString &text : seen)
        QVERIFY2(!text.contains(digit), qPrintable(text));
    if (const QString shots = qEnvironmentVariable("ORVAK_SCREENSHOT_DIR");
        !shots.isEmpty() && closedBy == u"ok"_s)
        message->grab().save(shots + u"/another-setup-running.png"_s);

    // Nothing ends until the person has read it; then the run ends as another setup running.
    QVERIFY(host->exitCodes.isEmpty());
    if (closedBy == u"ok"_s)
        message->okButton()->click();
    else if (closedBy == u"enter"_s)
        QTest::keyClick(message, Qt::Key_Return);
    else if (closedBy == u"escape"_s)
        QTest::keyClick(message, Qt::Key_Escape);
    else
        message->close();
    QCOMPARE(host->exitCodes, QList<int>{1618});
    QCOMPARE(host->runs.size(), 1); // the rights check only
    QTRY_VERIFY(!message);
}

void TestWizardStartup::wizardHoldsTheLockWhileItRuns() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    auto host = std::make_shared<RecordingHost>();
    script(*host, u"net"_s, Command::exits0);
    StartupOptions options;
    options.takeLock = [&folder] { return std::make_unique<SetupLock>(folder.path()); };
    {
        // The inner scope decides when Startup is destroyed, and with it the lock it holds.
        Startup startup(
            host, [](ProviderContainer &) { return std::make_unique<QWidget>(); }, options);
        QVERIFY(QCoro::waitFor(startup.run()));
        // The lock is refused even within the same process. This second lock is a temporary and is
        // gone by the next line.
        QCOMPARE(SetupLock(folder.path()).status(), SetupLock::Status::heldElsewhere);
        // The window's preparation runs to its end, so that nothing of it outlives the test.
        QTRY_VERIFY(startup.window()->isVisible());
    }
    // Destroying Startup has released the lock, so a later wizard can get it.
    QCOMPARE(SetupLock(folder.path()).status(), SetupLock::Status::acquired);
}

QTEST_MAIN(TestWizardStartup)
#include "tst_wizard_startup.moc"
