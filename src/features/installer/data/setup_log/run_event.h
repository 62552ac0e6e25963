// The Application log record a run that changed (or tried to change) the PC ends with: which
// entry of the message table, its type and the strings it inserts.
#pragma once

#include "features/installer/domain/outcome.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace orvak {

// What a run set out to do; an install over an installed proxy is an upgrade.
enum class RunKind { install, upgrade, uninstall };

// "install", "upgrade", "uninstall": the words of the records and of the last-run record.
QString runKindName(RunKind kind);

// The message table's ids (assets/windows/OrvakProxySetup.mc); monitoring rules key on them.
namespace runEventId {
inline constexpr int installed = 1000;
inline constexpr int upgraded = 1001;
inline constexpr int removed = 1002;
inline constexpr int failed = 1003;
inline constexpr int interrupted = 1004;
} // namespace runEventId

enum class RunEventType { information, warning, error };

struct RunEvent {
    int id = runEventId::failed;
    RunEventType type = RunEventType::error;
    // %1 exit code, %2 version, %3 PBX domain, %4 log file, %5 run, %6 reason: never the key.
    QStringList strings{};

    bool operator==(const RunEvent &) const = default;
};

// What the record is made from. The auth key is not among them, so no record can carry it.
struct RunFacts {
    RunKind kind = RunKind::install;
    FailureKind failure = FailureKind::none;
    QString reason{}; // the failure's message; empty on success
    int exitCode = 0;
    QString version{};   // the version installed, upgraded to or removed
    QString pbxDomain{}; // empty when not known (an uninstall without settings)
    QString logPath{};   // empty when the run wrote no log
};

// Success gives installed, upgraded or removed (information); an interrupt or a cancelled wizard
// interrupted (warning); another setup running failed as a warning, since nothing was changed and
// the run is to be retried; every other failure failed (error). Missing values insert a word
// ("unknown", "none") so that no record shows a bare placeholder.
RunEvent runEventFor(const RunFacts &facts);

// The Application log on Windows; elsewhere there is none, and each of these does nothing. Each
// gives why it failed, or nothing.
// Registers the event source with `messageFile`, the installed program that carries the table.
std::optional<QString> registerRunEventSource(const QString &messageFile);
std::optional<QString> removeRunEventSource();
std::optional<QString> reportRunEvent(const RunEvent &event);

} // namespace orvak
