#include "features/installer/data/lifecycle/service_control.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// sc.exe's answer to a start of a service that runs already.
constexpr int serviceAlreadyRunning = 1056;

// The service's state from the query's "STATE : 4  RUNNING" line; sc.exe does not translate the
// field names, and the number is what counts.
ServiceStatus statusFromQuery(const QStringList &lines) {
    static const QRegularExpression stateLine(u"^\\s*STATE\\s*:\\s*(\\d+)\\s*(\\S*)"_s);
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = stateLine.match(line);
        if (!match.hasMatch())
            continue;
        switch (match.captured(1).toInt()) {
        case 1:
            return {.state = ServiceStatus::State::stopped};
        case 4:
            return {.state = ServiceStatus::State::running};
        default:
            return {.state = ServiceStatus::State::changing, .detail = match.captured(2)};
        }
    }
    return {.state = ServiceStatus::State::unknown, .detail = u"sc.exe query gave no state"_s};
}

} // namespace

bool endedWith(int exitCode, int windowsCode) {
#ifdef Q_OS_WIN
    return exitCode == windowsCode;
#else
    return (exitCode & 0xff) == (windowsCode & 0xff);
#endif
}

QString secondsText(std::chrono::milliseconds duration) {
    return QString::number(double(duration.count()) / 1000.0, 'g', 3) + u" s"_s;
}

ServiceStatus serviceStatusFrom(int exitCode, const QStringList &lines) {
    if (endedWith(exitCode, serviceDoesNotExist))
        return ServiceStatus{.state = ServiceStatus::State::absent};
    if (exitCode != 0) {
        return ServiceStatus{.state = ServiceStatus::State::unknown,
                             .detail = u"sc.exe query ended with exit code "_s +
                                       QString::number(exitCode)};
    }
    return statusFromQuery(lines);
}

QCoro::Task<ServiceStatus> queryServiceStatus(HostOperations &host,
                                              std::chrono::milliseconds limit) {
    // A local list: GCC 12 cannot keep an initializer list alive across a co_await.
    const QStringList arguments{u"query"_s, serviceName};
    std::optional<HostOperations::CommandOutput> output;
    try {
        output = co_await host.runProcessForOutput(serviceControl, arguments, limit);
    } catch (const ProcessStartError &error) {
        co_return ServiceStatus{.state = ServiceStatus::State::unknown,
                                .detail = u"sc.exe could not be started: "_s + error.reason()};
    }
    if (!output) {
        co_return ServiceStatus{.state = ServiceStatus::State::unknown,
                                .detail =
                                    u"sc.exe query did not answer within "_s + secondsText(limit)};
    }
    co_return serviceStatusFrom(output->exitCode, output->lines);
}

QCoro::Task<std::optional<QString>> startServiceAndWait(HostOperations &host,
                                                        std::shared_ptr<SetupReport> sink,
                                                        ServiceStartLimits limits) {
    const QStringList arguments{u"start"_s, serviceName};
    report(sink, u"Starting the service again: "_s + describeCommand(serviceControl, arguments));
    try {
        const std::optional<int> code =
            co_await host.runProcess(serviceControl, arguments, limits.command);
        if (!code)
            co_return u"sc.exe start did not answer within "_s + secondsText(limits.command);
        report(sink, u"sc.exe start ended with exit code "_s + QString::number(*code));
        if (*code != 0 && !endedWith(*code, serviceAlreadyRunning))
            co_return u"sc.exe start ended with exit code "_s + QString::number(*code);
    } catch (const ProcessStartError &error) {
        co_return u"sc.exe could not be started: "_s + error.reason();
    }

    // A service reports START_PENDING until its program is up; the proxy's wrapper takes a moment.
    const std::chrono::milliseconds deadline = host.monotonicClock() + limits.untilRuns;
    ServiceStatus status;
    for (;;) {
        status = co_await queryServiceStatus(host, limits.command);
        if (status.state == ServiceStatus::State::running) {
            report(sink, u"The service OrvakProxy runs"_s);
            co_return std::nullopt;
        }
        // A stopped or missing service will not start by itself; waiting longer changes nothing.
        if (status.state == ServiceStatus::State::stopped ||
            status.state == ServiceStatus::State::absent || host.monotonicClock() >= deadline)
            break;
        co_await host.pause(limits.pollPause);
    }
    switch (status.state) {
    case ServiceStatus::State::stopped:
        co_return u"it stopped again right after its start"_s;
    case ServiceStatus::State::absent:
        co_return u"the service is no longer registered"_s;
    case ServiceStatus::State::changing:
        co_return u"it did not report running within %1 (it reports %2)"_s.arg(
            secondsText(limits.untilRuns), status.detail);
    case ServiceStatus::State::unknown:
    case ServiceStatus::State::running:
        break;
    }
    co_return u"it did not report running within %1 (%2)"_s.arg(secondsText(limits.untilRuns),
                                                                status.detail);
}

} // namespace orvak
