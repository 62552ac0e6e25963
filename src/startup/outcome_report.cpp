#include "startup/outcome_report.h"

#include "features/installer/presentation/providers/installer_provider.h"

using namespace Qt::StringLiterals;

namespace orvak {

void reportOutcomes(InstallerNotifier &notifier, std::shared_ptr<SetupReport> sink) {
    notifier.listen(&notifier, [sink](const InstallState *previous, const InstallState &current) {
        if (previous && previous->phase() == current.phase())
            return;
        QString exitCode = u"no exit code from the install script"_s;
        if (current.exitCode())
            exitCode = u"install script exit code "_s + QString::number(*current.exitCode());
        else if (current.failure() == FailureKind::stoppedResponding)
            exitCode = u"the install script was stopped"_s;
        if (current.phase() == InstallPhase::success)
            report(sink, u"Outcome: installed ("_s + exitCode + u')');
        else if (current.phase() == InstallPhase::failure)
            report(sink, u"Outcome: failed \u2014 "_s + current.errorMessage().value_or(QString()) +
                             u" ("_s + exitCode + u')');
    });
}

} // namespace orvak
