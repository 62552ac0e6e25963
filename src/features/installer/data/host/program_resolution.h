// Where the wizard finds the programs it starts, and how a Windows path maps onto the host.
#pragma once

#include <QString>

namespace orvak {

// The platform facts that program resolution depends on, gathered so tests can give any host's.
struct ProgramSearchContext {
    bool isWindows = false;
    QString systemRoot;   // %SystemRoot%, for example C:\Windows
    QString pathVariable; // the PATH of the environment the program starts from
    // The system folder as Windows reports it (GetSystemDirectoryW), which an unset or changed
    // environment cannot move. When empty, %SystemRoot%\System32.
    QString systemFolder = QString();
};

// The facts of the running process.
ProgramSearchContext currentProgramSearchContext();

// The folder the Windows system programs come from; empty when unknown.
QString systemFolderOf(const ProgramSearchContext &context);

// The full path to start `program` from, or an empty text when there is none. On Windows the
// system programs powershell.exe, net, taskkill and sc.exe come from the system folder only: the
// ordinary Windows search looks in the wizard's own folder first, and an elevated wizard must not
// run a planted copy lying beside it in a downloads folder. Everything else is searched on the
// PATH.
QString resolveProgram(const QString &program, const ProgramSearchContext &context);

} // namespace orvak
