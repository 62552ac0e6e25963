// Shared by the start-up tests: a fake host that records each program run and its answers to the
// rights check and the relaunch, and what a prepared setup window must look like.
#pragma once

#include "startup/elevation.h"
#include "support/fake_host.h"

#include <QApplication>
#include <QDebug>
#include <QList>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <utility>

namespace orvak::testing {

// Remembers every program run with its exact argument list.
class RecordingHost : public FakeHost {
public:
    QCoro::Task<std::optional<int>>
    runProcess(QString program, QStringList arguments,
               std::optional<std::chrono::milliseconds> timeLimit) override {
        runs.append({program, arguments});
        return FakeHost::runProcess(program, arguments, timeLimit);
    }

    QList<std::pair<QString, QStringList>> runs;
};

enum class Command { exits0, exits1, exits2, declined, missing };
inline void script(FakeHost &host, const QString &program, Command command) {
    switch (command) {
    case Command::exits0:
        host.commands[program] = {FakeCommand::Kind::exits, 0};
        break;
    case Command::exits1:
        host.commands[program] = {FakeCommand::Kind::exits, 1};
        break;
    case Command::exits2:
        host.commands[program] = {FakeCommand::Kind::exits, 2};
        break;
    case Command::declined:
        host.commands[program] = {FakeCommand::Kind::exits, relaunchNotStarted};
        break;
    case Command::missing:
        host.commands.remove(program);
        break;
    }
}

inline QList<QWidget *> visibleTopLevels() {
    QList<QWidget *> visible;
    const QList<QWidget *> all = QApplication::topLevelWidgets();
    for (QWidget *widget : all) {
        if (widget->isVisible())
            visible.append(widget);
    }
    return visible;
}

// True when the frame (what the user sees of the window) sits in the middle of the screen's
// available area; a pixel of rounding either way is fine.
inline bool isCentred(const QRect &frame, const QScreen &screen) {
    const QRect area = screen.availableGeometry();
    const int left = frame.left() - area.left();
    const int right = area.right() - frame.right();
    const int top = frame.top() - area.top();
    const int bottom = area.bottom() - frame.bottom();
    if (qAbs(left - right) <= 1 && qAbs(top - bottom) <= 1)
        return true;
    qWarning() << "frame" << frame << "is not centred in" << area;
    return false;
}

inline void verifyPreparedWindow(const QWidget &window) {
    QVERIFY(window.isVisible());
    QCOMPARE(window.windowState(), Qt::WindowNoState);
    QCOMPARE(window.size(), QSize(760, 540));
    QVERIFY(isCentred(window.frameGeometry(), *window.screen()));
    QCOMPARE(window.windowTitle(), u"Setup - Orvak Proxy");
    // Not resizable: the size is fixed.
    QCOMPARE(window.minimumSize(), QSize(760, 540));
    QCOMPARE(window.maximumSize(), QSize(760, 540));
    // The standard title bar with its buttons, except maximize.
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(window.isWindow());
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::FramelessWindowHint));
}

} // namespace orvak::testing
