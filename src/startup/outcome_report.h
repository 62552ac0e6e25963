// The outcome lines of the setup log, written the same way for the wizard and the unattended
// install.
#pragma once

#include "features/installer/data/setup_log/setup_report.h"

#include <memory>

namespace orvak {

class InstallerNotifier;

// Reports each installation's outcome to `sink`: installed, or the failure and its message, with
// the install script's exit code when there is one.
void reportOutcomes(InstallerNotifier &notifier, std::shared_ptr<SetupReport> sink);

} // namespace orvak
