#include "startup/status_run.h"

#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/data/lifecycle/installation_status.h"
#include "features/installer/data/lifecycle/product_registration.h"
#include "features/installer/data/setup_log/run_logs.h"
#include "startup/console.h"
#include "startup/exit_codes.h"

#include <QCoreApplication>

#include <QCoroTask>

namespace orvak {

int runStatus(char *argv[], const CommandLine &commandLine) {
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    // sc.exe is run and waited for through the event loop.
    QCoreApplication app(qtArgc, qtArgv);
    QtHostOperations host;
    const std::shared_ptr<ProductRegistration> registration = makeProductRegistration();
    const InstallationStatus status = QCoro::waitFor(readInstallationStatus(
        {.host = host, .registration = registration.get(), .logFolder = defaultLogFolder()}));
    const int code = int(statusCodeOf(status));
    writeTo(stdout,
            commandLine.json ? QString::fromUtf8(statusJson(status, code)) : statusText(status));
    return code;
}

} // namespace orvak
