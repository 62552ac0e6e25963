// The record of a successful installation: the copy of Setup in the install folder and the Apps &
// features entry that points at it; or, when an MSI installed Setup, neither (the MSI's entry and
// files are the record).
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/lifecycle/product_registration.h"
#include "features/installer/data/setup_log/setup_report.h"

#include <QString>

#include <memory>
#include <optional>

namespace orvak {

// Who keeps the Apps & features entry: Setup itself, or the MSI that runs it.
enum class EntryOwner { setup, msi };

class InstallationRecord {
public:
    // `registration` may be null: nothing is then recorded. `version` is what the entry shows.
    InstallationRecord(std::shared_ptr<HostOperations> host,
                       std::shared_ptr<ProductRegistration> registration, QString installDir,
                       QString version, EntryOwner owner = EntryOwner::setup);

    void setReport(std::shared_ptr<SetupReport> sink) { m_report = std::move(sink); }

    // Copies Setup into the install folder (for the entry's uninstall commands), then writes the
    // Apps & features entry. With the MSI as owner it writes neither, and removes the entry and
    // the copy an earlier install without the MSI left, so only the MSI's entry is seen. Gives
    // why that failed, or nothing.
    std::optional<QString> record();

private:
    std::optional<QString> leaveToMsi();

    std::shared_ptr<HostOperations> m_host;
    std::shared_ptr<ProductRegistration> m_registration;
    QString m_installDir;
    QString m_version;
    EntryOwner m_owner;
    std::shared_ptr<SetupReport> m_report;
};

} // namespace orvak
