#include "startup/exit_codes.h"

#include <QList>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

enum class Verdict { success, failure, retry };

struct ExitCodeRow {
    ExitCode code;
    QString meaning;
    Verdict verdict;
};

const QList<ExitCodeRow> &exitCodeRows() {
    static const QList<ExitCodeRow> rows = {
        {ExitCode::success, u"installed; or removed, or nothing to remove"_s, Verdict::success},
        {ExitCode::scriptFailed,
         u"the install script failed or stopped responding; or an uninstall could not finish (the "
         u"service, a file or the entry could not be removed)"_s,
         Verdict::failure},
        {ExitCode::badCommandLine,
         u"bad command line, an invalid PBX domain or auth key, nothing installed to upgrade, or "
         u"a wizard started where no one can see it"_s,
         Verdict::failure},
        {ExitCode::notElevated, u"not running with administrator rights"_s, Verdict::failure},
        {ExitCode::stagingFailed, u"the installation files could not be copied"_s,
         Verdict::failure},
        {ExitCode::powerShellNotStarted, u"PowerShell could not be started"_s, Verdict::failure},
        {ExitCode::interrupted, u"interrupted (Ctrl+C, console closed, logoff, shutdown)"_s,
         Verdict::retry},
#ifdef Q_OS_WIN
        {ExitCode::anotherSetupRunning, u"another Orvak Proxy Setup is running"_s, Verdict::retry},
#else
        {ExitCode::anotherSetupRunning,
         u"another Orvak Proxy Setup is running (a Linux shell sees 82)"_s, Verdict::retry},
#endif
    };
    return rows;
}

QString verdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::success:
        return u"success"_s;
    case Verdict::failure:
        return u"failure"_s;
    case Verdict::retry:
        break;
    }
    return u"retry"_s;
}

// The words of `text` in lines of at most `width` characters.
QStringList wrapped(const QString &text, qsizetype width) {
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines.append(line);
            line.clear();
        }
        line += (line.isEmpty() ? QString() : u" "_s) + word;
    }
    lines.append(line);
    return lines;
}

struct TableRow {
    int code;
    QString meaning;
    QString verdict;
};

// The code's column, the meaning's, then the verdict.
QString tableOf(const QList<TableRow> &rows) {
    constexpr qsizetype codeWidth = 6;
    constexpr qsizetype meaningWidth = 58;
    QString table;
    for (const TableRow &row : rows) {
        const QStringList lines = wrapped(row.meaning, meaningWidth - 3);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString code = i == 0 ? QString::number(row.code) : QString();
            QString line = u"  "_s + code.leftJustified(codeWidth) + lines[i];
            if (i == 0)
                line = line.leftJustified(2 + codeWidth + meaningWidth) + row.verdict;
            table += line + u'\n';
        }
    }
    return table;
}

} // namespace

ExitCode exitCodeFor(FailureKind failure, RunFront front) {
    switch (failure) {
    case FailureKind::none:
        return ExitCode::success;
    case FailureKind::interrupted:
        return ExitCode::interrupted;
    case FailureKind::anotherSetupRunning:
        return ExitCode::anotherSetupRunning;
    default:
        break;
    }
    if (front == RunFront::window)
        return ExitCode::scriptFailed;
    switch (failure) {
    case FailureKind::rights:
        return ExitCode::notElevated;
    case FailureKind::commandLine:
        return ExitCode::badCommandLine;
    case FailureKind::staging:
        return ExitCode::stagingFailed;
    case FailureKind::powerShellNotStarted:
        return ExitCode::powerShellNotStarted;
    default:
        break;
    }
    // The script failed or stopped responding, a file would not go, the record failed, or the
    // person left.
    return ExitCode::scriptFailed;
}

int reportExitCode(const std::shared_ptr<SetupReport> &log, int code) {
    report(log, u"Exit code "_s + QString::number(code));
    return code;
}

int exitCodeOfCopy(int status) {
#ifndef Q_OS_WIN
    // No two codes share their low eight bits, so the status names exactly one of them.
    for (const ExitCodeRow &row : exitCodeRows()) {
        if (status == (int(row.code) & 0xff))
            return int(row.code);
    }
#endif
    return status;
}

QString copyEndReport(const QString &copy, int status) {
    const int code = exitCodeOfCopy(status);
    QString text = u"%1 ended with exit code %2"_s.arg(copy, QString::number(code));
    if (code != status)
        text += u" (seen here as %1: only its low eight bits reach this process)"_s.arg(status);
    return text;
}

QString exitCodeTable() {
    QList<TableRow> rows;
    for (const ExitCodeRow &row : exitCodeRows())
        rows.append({int(row.code), row.meaning, verdictName(row.verdict)});
    return tableOf(rows);
}

FailureKind failureOfExitCode(int code, bool uninstall) {
    switch (code) {
    case int(ExitCode::success):
        return FailureKind::none;
    case int(ExitCode::badCommandLine):
        return FailureKind::commandLine;
    case int(ExitCode::notElevated):
        return FailureKind::rights;
    case int(ExitCode::stagingFailed):
        return FailureKind::staging;
    case int(ExitCode::powerShellNotStarted):
        return FailureKind::powerShellNotStarted;
    case int(ExitCode::interrupted):
        return FailureKind::interrupted;
    case int(ExitCode::anotherSetupRunning):
        return FailureKind::anotherSetupRunning;
    default:
        break;
    }
    return uninstall ? FailureKind::removalIncomplete : FailureKind::scriptFailed;
}

StatusCode statusCodeOf(const InstallationStatus &status) {
    if (!status.installed)
        return StatusCode::notInstalled;
    return status.service == ServiceState::running ? StatusCode::installedAndRunning
                                                   : StatusCode::installedNotRunning;
}

QString statusExitCodeTable() {
    return tableOf({
        {int(StatusCode::installedAndRunning), u"installed, and the service OrvakProxy runs"_s,
         u"detected"_s},
        {int(StatusCode::installedNotRunning),
         u"installed, but the service is not running (or sc.exe gave no answer)"_s, u"alert"_s},
        {int(StatusCode::notInstalled), u"not installed"_s, u"not detected"_s},
    });
}

} // namespace orvak
