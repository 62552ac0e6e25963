#include "features/installer/data/host/program_resolution.h"

#include <QDir>
#include <QOperatingSystemVersion>
#include <QStandardPaths>
#include <QStringList>

#ifdef Q_OS_WIN
#include "platform/win32/system_info.h"
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// Where each system program lives in the system folder, keyed by its name without ".exe".
QString systemProgramLocation(const QString &program) {
    QString name = program.toLower();
    if (name.endsWith(u".exe"_s))
        name.chop(4);
    if (name == u"powershell"_s)
        return u"WindowsPowerShell\\v1.0\\powershell.exe"_s;
    if (name == u"net"_s)
        return u"net.exe"_s;
    if (name == u"taskkill"_s)
        return u"taskkill.exe"_s;
    if (name == u"sc"_s)
        return u"sc.exe"_s;
    return QString();
}

bool hasFolder(const QString &program, bool isWindows) {
    return program.contains(u'/') || (isWindows && program.contains(u'\\'));
}

} // namespace

ProgramSearchContext currentProgramSearchContext() {
    return ProgramSearchContext{
        .isWindows = QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows,
        .systemRoot = qEnvironmentVariable("SystemRoot"),
        .pathVariable = qEnvironmentVariable("PATH"),
#ifdef Q_OS_WIN
        .systemFolder = QString::fromStdWString(win32::systemFolder()),
#endif
    };
}

QString systemFolderOf(const ProgramSearchContext &context) {
    if (!context.systemFolder.isEmpty())
        return context.systemFolder;
    if (context.systemRoot.isEmpty())
        return QString();
    QString root = context.systemRoot;
    if (!root.endsWith(u'\\') && !root.endsWith(u'/'))
        root += u'\\';
    return root + u"System32"_s;
}

QString resolveProgram(const QString &program, const ProgramSearchContext &context) {
    if (program.isEmpty())
        return QString();
    if (hasFolder(program, context.isWindows))
        return program;
    if (context.isWindows) {
        const QString location = systemProgramLocation(program);
        if (!location.isEmpty()) {
            QString folder = systemFolderOf(context);
            if (folder.isEmpty())
                return QString();
            if (!folder.endsWith(u'\\') && !folder.endsWith(u'/'))
                folder += u'\\';
            return folder + location;
        }
    }
    const QStringList folders =
        context.pathVariable.split(context.isWindows ? u';' : u':', Qt::SkipEmptyParts);
    // An empty list would make findExecutable search the PATH of this process instead.
    if (folders.isEmpty())
        return QString();
    const QString found = QStandardPaths::findExecutable(program, folders);
    return found.isEmpty() ? QString() : QDir::toNativeSeparators(found);
}

} // namespace orvak
