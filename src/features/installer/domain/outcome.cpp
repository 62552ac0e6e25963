#include "features/installer/domain/outcome.h"

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// The words are read back by monitoring and by --status of later versions: never rename one.
const std::array<std::pair<FailureKind, QString>, 12> &kindNames() {
    static const std::array<std::pair<FailureKind, QString>, 12> names = {{
        {FailureKind::none, u"succeeded"_s},
        {FailureKind::rights, u"rights"_s},
        {FailureKind::commandLine, u"command-line"_s},
        {FailureKind::staging, u"staging"_s},
        {FailureKind::powerShellNotStarted, u"powershell-not-started"_s},
        {FailureKind::scriptFailed, u"script-failed"_s},
        {FailureKind::stoppedResponding, u"stopped-responding"_s},
        {FailureKind::notRecorded, u"not-recorded"_s},
        {FailureKind::removalIncomplete, u"removal-incomplete"_s},
        {FailureKind::interrupted, u"interrupted"_s},
        {FailureKind::anotherSetupRunning, u"another-setup-running"_s},
        {FailureKind::cancelled, u"cancelled"_s},
    }};
    return names;
}

} // namespace

QString failureKindName(FailureKind kind) {
    for (const auto &[k, name] : kindNames())
        if (k == kind)
            return name;
    return QString();
}

std::optional<FailureKind> failureKindFromName(const QString &name) {
    for (const auto &[kind, n] : kindNames())
        if (n == name)
            return kind;
    return std::nullopt;
}

} // namespace orvak
