#include "features/installer/data/lifecycle/script_runner.h"

#include "core/text/white_space.h"
#include "features/installer/data/host/paths.h"
#include "features/installer/data/lifecycle/install_layout.h"

#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <utility>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// Windows PowerShell takes an argument after -File that starts with any of these dashes for a
// parameter name, so such a value travels joined to its parameter ("-AuthKey:-x7Kq9mZ2").
bool startsWithDash(const QString &value) {
    if (value.isEmpty())
        return false;
    const char16_t first = value.front().unicode();
    return first == u'-' || first == u'\u2013' || first == u'\u2014' || first == u'\u2015';
}

void appendParameter(QStringList &arguments, const QString &name, const QString &value) {
    if (startsWithDash(value))
        arguments.append(name + u':' + value);
    else
        arguments << name << value;
}

// The arguments as they are passed, the key's value masked whether it travels alone or joined
// to its parameter.
QStringList withKeyMasked(QStringList arguments, const QString &authKey) {
    const QString key = trimWhiteSpace(authKey);
    const QString joined = u"-AuthKey:"_s + key;
    for (QString &argument : arguments) {
        if (key.isEmpty())
            break;
        if (argument == key)
            argument = maskedSecret;
        else if (argument == joined)
            argument = u"-AuthKey:"_s + maskedSecret;
    }
    return arguments;
}

// Suspends the caller until the event loop's next turn.
struct NextEventLoopTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

// What one run owns, shared by its steps, its line handlers and its watchdog.
struct ScriptRun : std::enable_shared_from_this<ScriptRun> {
    std::shared_ptr<HostOperations> host;
    std::chrono::milliseconds watchdogTimeout;
    InstallEventStream sink;
    std::shared_ptr<ProcessHandle> process;
    std::shared_ptr<TimerHandle> watchdog;
    std::chrono::milliseconds lastSignOfLife{0};
    // Once it has fired the run counts as stopped by it, even when a last line follows.
    bool watchdogFired = false;
    std::shared_ptr<SetupReport> setupReport;
    bool closed = false;

    void sendLine(QString line) {
        if (!closed)
            sink->push(InstallOutputLine{std::move(line)});
    }

    void finish(InstallEvent terminal) {
        if (closed)
            return;
        closed = true;
        sink->push(std::move(terminal));
        sink->close();
    }

    // Every non-blank line only notes the time: one timer, started when none is pending, checks
    // it when due and starts again for the rest of the silence it still allows.
    void resetWatchdog() {
        lastSignOfLife = host->monotonicClock();
        if (!watchdog || !watchdog->isPending())
            armWatchdog(watchdogTimeout);
    }

    void armWatchdog(std::chrono::milliseconds delay) {
        const std::weak_ptr<ScriptRun> self = weak_from_this();
        watchdog = host->startTimer(delay, [self] {
            if (const auto run = self.lock())
                run->watchdogDue();
        });
    }

    void watchdogDue() {
        const std::chrono::milliseconds silence = host->monotonicClock() - lastSignOfLife;
        if (silence < watchdogTimeout) {
            armWatchdog(watchdogTimeout - silence);
            return;
        }
        watchdogFired = true;
        if (process)
            process->kill();
    }

    void onLine(const QString &raw) {
        if (closed)
            return;
        QString text = sanitizeProcessLine(raw);
        // A blank line is no sign of life.
        if (std::all_of(text.cbegin(), text.cend(), isWhiteSpace))
            return;
        resetWatchdog();
        if (setupReport)
            setupReport->scriptLine(text);
        sendLine(std::move(text));
    }
};

} // namespace

namespace {

bool isRemovedControl(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r';
}

bool inRange(QChar c, char16_t first, char16_t last) {
    return c.unicode() >= first && c.unicode() <= last;
}

// The index just past the escape sequence that starts with the ESC at `start`: CSI (ESC [, its
// parameters and one final byte), a string (OSC ESC ], DCS ESC P, SOS ESC X, PM ESC ^, APC ESC _,
// up to BEL or ESC \), or another sequence (intermediate bytes, then one final byte). One that is
// cut off by the line's end runs to it.
qsizetype escapeSequenceEnd(const QString &line, qsizetype start) {
    qsizetype i = start + 1;
    if (i == line.size())
        return i;
    const QChar kind = line[i++];
    if (kind == u'[') {
        while (i < line.size() && inRange(line[i], 0x20, 0x3F))
            ++i;
        return i < line.size() && inRange(line[i], 0x40, 0x7E) ? i + 1 : i;
    }
    if (kind == u']' || kind == u'P' || kind == u'X' || kind == u'^' || kind == u'_') {
        for (; i < line.size(); ++i) {
            if (line[i] == u'\a')
                return i + 1;
            if (line[i] == u'\x1b' && i + 1 < line.size() && line[i + 1] == u'\\')
                return i + 2;
        }
        return i;
    }
    --i;
    while (i < line.size() && inRange(line[i], 0x20, 0x2F))
        ++i;
    return i < line.size() && inRange(line[i], 0x30, 0x7E) ? i + 1 : i;
}

} // namespace

QString sanitizeProcessLine(QString line) {
    // Most lines hold neither a byte-order mark nor a control character: no copy then, unless
    // trailing white space has to go.
    const bool clean = std::none_of(line.cbegin(), line.cend(),
                                    [](QChar c) { return c == u'\u00FF' || isRemovedControl(c); });
    if (clean) {
        line.truncate(lengthWithoutWhiteSpaceEnd(line));
        return line;
    }

    QString withoutMarks;
    withoutMarks.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'\u00FF' && i + 1 < line.size() && line[i + 1] == u'\u00FE') {
            ++i;
            continue;
        }
        withoutMarks.append(line[i]);
    }
    QString kept;
    kept.reserve(withoutMarks.size());
    for (qsizetype i = 0; i < withoutMarks.size(); ++i) {
        if (withoutMarks[i] == u'\x1b') {
            // A colour or cursor sequence goes whole, so that text it splits joins up again.
            i = escapeSequenceEnd(withoutMarks, i) - 1;
            continue;
        }
        if (!isRemovedControl(withoutMarks[i]))
            kept.append(withoutMarks[i]);
    }
    return trimWhiteSpaceEnd(kept);
}

ScriptRunner::ScriptRunner(std::shared_ptr<HostOperations> host, QString installDir,
                           std::chrono::milliseconds watchdogTimeout)
    : m_host(std::move(host)), m_installDir(std::move(installDir)),
      m_watchdogTimeout(watchdogTimeout) {}

QStringList ScriptRunner::scriptArguments(const InstallConfig &config, const QString &scriptPath) {
    QStringList arguments{u"-NoProfile"_s, u"-ExecutionPolicy"_s, u"Bypass"_s, u"-File"_s,
                          scriptPath};
    appendParameter(arguments, u"-PbxDomain"_s, trimWhiteSpace(config.pbxDomain()));
    appendParameter(arguments, u"-AuthKey"_s, trimWhiteSpace(config.authKey()));
    return arguments;
}

InstallEventStream ScriptRunner::run(const InstallConfig &config) {
    auto stream = std::make_shared<Channel<InstallEvent>>();
    runDirect(config, stream);
    return stream;
}

QCoro::Task<> ScriptRunner::runDirect(InstallConfig config, InstallEventStream sink) {
    // Everything this run needs from the service is taken before its first wait.
    auto run = std::make_shared<ScriptRun>();
    run->host = m_host;
    run->watchdogTimeout = m_watchdogTimeout;
    run->sink = std::move(sink);
    run->setupReport = m_report;
    const QString scriptPath = joinPath(m_installDir, installScriptName);

    try {
        const QStringList arguments = scriptArguments(config, scriptPath);
        report(m_report, u"Running the install script: "_s +
                             describeCommand(u"powershell.exe"_s,
                                             withKeyMasked(arguments, config.authKey())));
        // The script starts once run() has returned its stream.
        co_await NextEventLoopTurn{};
        try {
            run->process = co_await run->host->startProcess(u"powershell.exe"_s, arguments);
        } catch (const ProcessStartError &error) {
            report(run->setupReport, u"PowerShell could not be started: "_s + error.description());
            run->finish(InstallError{powerShellStartFailure, FailureKind::powerShellNotStarted});
            co_return;
        }

        run->resetWatchdog();
        const std::weak_ptr<ScriptRun> weakRun = run;
        const auto onLine = [weakRun](const QString &line) {
            if (auto current = weakRun.lock())
                current->onLine(line);
        };
        run->process->listen(onLine, onLine);

        const int exitCode = co_await run->process->waitForExit();
        // Decided once: lines that still arrive while draining do not change the outcome.
        const bool timedOut = run->watchdogFired;
        // A stopped script's exit code only tells how it was stopped.
        report(run->setupReport,
               timedOut && exitCode != 0
                   ? u"The install script wrote nothing for %1 ms and was stopped, with every "
                     u"process it started"_s.arg(run->watchdogTimeout.count())
                   : u"The install script ended with exit code %1"_s.arg(exitCode));
        run->watchdog->cancel();
        co_await run->process->waitForOutputEnd();
        // Draining lines re-armed it; the process is gone, so nothing is left to watch.
        run->watchdog->cancel();

        if (timedOut && exitCode != 0)
            run->finish(InstallError{stoppedRespondingMessage, FailureKind::stoppedResponding});
        else
            run->finish(InstallFinished{exitCode});
    } catch (...) {
        // No failure may leave the stream without its terminal event. Before the process exists
        // this is a failed start; after, the script is stopped so nothing runs on unobserved.
        if (run->watchdog)
            run->watchdog->cancel();
        if (run->process) {
            run->process->kill();
            run->finish(InstallError{stoppedRespondingMessage, FailureKind::stoppedResponding});
        } else {
            run->finish(InstallError{powerShellStartFailure, FailureKind::powerShellNotStarted});
        }
    }
}

} // namespace orvak
