#include "startup/elevation.h"

#include "startup/command_line.h"

#ifdef Q_OS_WIN
#include "platform/win32/system_info.h"
#endif

#include <algorithm>

namespace orvak {

namespace {

// The characters that open or close a PowerShell single-quoted string.
bool isPowerShellSingleQuote(QChar c) {
    switch (c.unicode()) {
    case u'\'':
    case 0x2018: // left single quotation mark
    case 0x2019: // right single quotation mark
    case 0x201A: // single low-9 quotation mark
    case 0x201B: // single high-reversed-9 quotation mark
        return true;
    default:
        return false;
    }
}

} // namespace

QCoro::Task<bool> isElevated(HostOperations &host) {
#ifdef Q_OS_WIN
    // "net session" fails for an administrator too when the Server service is stopped or net.exe
    // is blocked; the process token knows.
    Q_UNUSED(host);
    co_return win32::processIsElevated();
#else
    const QString program = QStringLiteral("net");
    const QStringList arguments{QStringLiteral("session")};
    try {
        const std::optional<int> exitCode = co_await host.runProcess(program, arguments);
        co_return exitCode == 0;
    } catch (const ProcessStartError &) {
        co_return false;
    }
#endif
}

QString rightsReport(bool elevated) {
    return elevated ? QStringLiteral("Administrator rights: present")
                    : QStringLiteral("Administrator rights: missing");
}

QString powerShellSingleQuoted(const QString &text) {
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(u'\'');
    for (const QChar c : text) {
        quoted.append(c);
        if (isPowerShellSingleQuote(c))
            quoted.append(c);
    }
    quoted.append(u'\'');
    return quoted;
}

QString relaunchCommandText(const QString &executablePath, const QStringList &arguments) {
    // Start-Process reports a declined prompt as an error; it must not pass for the copy's code.
    QString command = QStringLiteral("try { $p = Start-Process -FilePath ") +
                      powerShellSingleQuoted(executablePath);
    if (!arguments.isEmpty())
        command += QStringLiteral(" -ArgumentList ") +
                   powerShellSingleQuoted(windowsCommandLine(arguments));
    command += QStringLiteral(" -Verb RunAs -Wait -PassThru -ErrorAction Stop } catch { exit %1 }; "
                              "if ($null -eq $p.ExitCode) { exit 1 }; exit $p.ExitCode")
                   .arg(relaunchNotStarted);
    return command;
}

QString relaunchWorkingDirectory(const ProgramSearchContext &context) {
    if (!context.isWindows)
        return QString();
    // net.exe lies directly in the system folder.
    const QString net = resolveProgram(QStringLiteral("net"), context);
    return net.left(std::max<qsizetype>(net.lastIndexOf(u'\\'), 0));
}

QCoro::Task<std::optional<int>> relaunchElevated(HostOperations &host, const QStringList &arguments,
                                                 const QString &workingDirectory) {
    const QString program = QStringLiteral("powershell.exe");
    const QStringList powerShellArguments{QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                                          relaunchCommandText(host.executablePath(), arguments)};
    try {
        const std::optional<int> exitCode =
            co_await host.runProcessIn(workingDirectory, program, powerShellArguments);
        if (!exitCode || *exitCode == relaunchNotStarted)
            co_return std::nullopt;
        co_return exitCode;
    } catch (const ProcessStartError &) {
        co_return std::nullopt;
    }
}

} // namespace orvak
