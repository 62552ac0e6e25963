// The record of a successful installation: the copy of Setup in the install folder and the Apps &
// features entry that points at it.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/lifecycle/product_registration.h"
#include "features/installer/data/setup_log/setup_report.h"

#include <QString>

#include <memory>
#include <optional>

namespace orvak {

class InstallationRecord {
public:
    // `registration` may be null: nothing is then recorded. `version` is what the entry shows.
    InstallationRecord(std::shared_ptr<HostOperations> host,
                       std::shared_ptr<ProductRegistration> registration, QString installDir,
                       QString version);

    void setReport(std::shared_ptr<SetupReport> sink) { m_report = std::move(sink); }

    // Copies Setup into the install folder (for the entry's uninstall commands), then writes the
    // Apps & features entry. Gives why that failed, or nothing.
    std::optional<QString> record();

private:
    std::shared_ptr<HostOperations> m_host;
    std::shared_ptr<ProductRegistration> m_registration;
    QString m_installDir;
    QString m_version;
    std::shared_ptr<SetupReport> m_report;
};

} // namespace orvak
