#include "features/installer/data/lifecycle/service_stop.h"

namespace orvak {

namespace {

// How a stop command ended, for the setup log.
QString stopOutcome(const QString &program, const std::optional<int> &exitCode,
                    std::chrono::milliseconds limit) {
    if (exitCode)
        return program + QStringLiteral(" ended with exit code ") + QString::number(*exitCode);
    return program + QStringLiteral(" still runs after %1 ms; left to run on")
                         .arg(QString::number(limit.count()));
}

} // namespace

QCoro::Task<> stopServiceAndProxy(HostOperations &host, std::shared_ptr<SetupReport> sink,
                                  StopLimits limits) {
    // What each command is called in the log, what it stops, and how long it may take.
    struct StopCommand {
        QString purpose;
        QString name;
        QString program;
        QStringList arguments;
        std::chrono::milliseconds limit;
    };
    const StopCommand commands[] = {
        {QStringLiteral("Stopping the service: "),
         QStringLiteral("Stop-Service"),
         QStringLiteral("powershell.exe"),
         {QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
          QStringLiteral("Stop-Service -Name 'OrvakProxy' -Force -ErrorAction SilentlyContinue")},
         limits.service},
        {QStringLiteral("Stopping the proxy: "),
         QStringLiteral("taskkill"),
         QStringLiteral("taskkill"),
         {QStringLiteral("/F"), QStringLiteral("/IM"), QStringLiteral("sipproxy.exe")},
         limits.process},
    };
    for (const StopCommand &command : commands) {
        report(sink, command.purpose + describeCommand(command.program, command.arguments));
        try {
            const std::optional<int> exitCode =
                co_await host.runProcess(command.program, command.arguments, command.limit);
            report(sink, stopOutcome(command.name, exitCode, command.limit));
        } catch (const ProcessStartError &error) {
            report(sink, QStringLiteral("It could not be started: ") + error.description());
        }
    }
}

} // namespace orvak
