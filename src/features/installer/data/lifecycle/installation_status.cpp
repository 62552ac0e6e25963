#include "features/installer/data/lifecycle/installation_status.h"

#include "features/installer/data/lifecycle/install_layout.h"
#include "features/installer/data/lifecycle/installed_settings.h"
#include "features/installer/data/lifecycle/service_control.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

QString serviceWord(ServiceState state) {
    switch (state) {
    case ServiceState::missing:
        return u"missing"_s;
    case ServiceState::running:
        return u"running"_s;
    case ServiceState::notRunning:
        return u"not-running"_s;
    case ServiceState::unknown:
        return u"unknown"_s;
    }
    return QString();
}

QString serviceSentence(ServiceState state) {
    switch (state) {
    case ServiceState::missing:
        return u"not installed"_s;
    case ServiceState::running:
        return u"running"_s;
    case ServiceState::notRunning:
        return u"installed, not running"_s;
    case ServiceState::unknown:
        return u"unknown (sc.exe query gave no answer)"_s;
    }
    return QString();
}

// "20240115" → "2024-01-15"; anything else as written.
QString isoDate(const QString &entryDate) {
    const QDate date = QDate::fromString(entryDate, u"yyyyMMdd"_s);
    return date.isValid() ? date.toString(Qt::ISODate) : entryDate;
}

ServiceState stateOf(const ServiceStatus &status) {
    switch (status.state) {
    case ServiceStatus::State::absent:
        return ServiceState::missing;
    case ServiceStatus::State::running:
        return ServiceState::running;
    case ServiceStatus::State::stopped:
    case ServiceStatus::State::changing:
        return ServiceState::notRunning;
    case ServiceStatus::State::unknown:
        break;
    }
    return ServiceState::unknown;
}

} // namespace

ServiceState serviceStateFrom(int exitCode, const QStringList &output) {
    return stateOf(serviceStatusFrom(exitCode, output));
}

QCoro::Task<InstallationStatus> readInstallationStatus(StatusSources sources) {
    InstallationStatus status;
    status.installDir = installDir;
    if (sources.registration) {
        try {
            if (const std::optional<ProductEntry> entry = sources.registration->read()) {
                status.entryFound = true;
                status.version = entry->displayVersion;
                status.installDate = isoDate(entry->installDate);
                if (!entry->installLocation.isEmpty())
                    status.installDir = entry->installLocation;
            }
        } catch (const FileSystemError &) {
            // An unreadable entry says nothing either way; the settings and the service still do.
        }
    }
    const InstalledSettingsReading settings =
        readInstalledSettings(sources.host, sources.registration);
    if (settings.settings)
        status.pbxDomain = settings.settings->pbxDomain;
    else if (settings.installed)
        status.settingsProblem = settings.error;
    status.lastRun = readLastRunRecord(sources.host, sources.logFolder);
    if (status.version.isEmpty() && status.lastRun && status.lastRun->outcome == u"succeeded"_s &&
        status.lastRun->run != u"uninstall"_s)
        status.version = status.lastRun->version;
    status.service = stateOf(co_await queryServiceStatus(sources.host, sources.serviceQueryLimit));
    status.installed = status.entryFound || settings.installed ||
                       status.service == ServiceState::running ||
                       status.service == ServiceState::notRunning;
    if (!status.installed)
        status.version.clear();
    co_return status;
}

QString statusText(const InstallationStatus &status) {
    QStringList lines;
    const auto add = [&lines](const QString &name, const QString &value) {
        lines.append(name + u": "_s + (value.isEmpty() ? u"(unknown)"_s : value));
    };
    lines.append(u"Orvak Proxy: "_s + (status.installed ? u"installed"_s : u"not installed"_s));
    if (status.installed) {
        add(u"Version"_s, status.version);
        add(u"Installed on"_s, status.installDate);
        add(u"PBX domain"_s, status.pbxDomain);
        add(u"Install folder"_s, status.installDir);
        if (!status.settingsProblem.isEmpty())
            add(u"Settings"_s, status.settingsProblem);
    }
    add(u"Service OrvakProxy"_s, serviceSentence(status.service));
    if (status.lastRun) {
        const LastRunRecord &run = *status.lastRun;
        QString outcome =
            run.outcome == u"succeeded"_s ? u"succeeded"_s : u"failed ("_s + run.outcome + u')';
        add(u"Last run"_s,
            u"%1 %2, exit code %3, %4"_s.arg(
                run.run, outcome, QString::number(run.exitCode),
                run.finished.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" UTC"_s));
        if (!run.message.isEmpty())
            add(u"Last run's message"_s, run.message);
        add(u"Last run's log"_s, run.logPath.isEmpty() ? u"(none)"_s : run.logPath);
    } else {
        add(u"Last run"_s, u"(none recorded)"_s);
    }
    return lines.join(u'\n') + u'\n';
}

QByteArray statusJson(const InstallationStatus &status, int exitCode) {
    QJsonObject object{
        {u"installed"_s, status.installed},
        {u"version"_s, status.version},
        {u"installDate"_s, status.installDate},
        {u"pbxDomain"_s, status.pbxDomain},
        {u"installFolder"_s, status.installed ? status.installDir : QString()},
        {u"entry"_s, status.entryFound},
        {u"service"_s, serviceWord(status.service)},
        {u"exitCode"_s, exitCode},
    };
    if (!status.settingsProblem.isEmpty())
        object.insert(u"settingsProblem"_s, status.settingsProblem);
    if (status.lastRun) {
        const LastRunRecord &run = *status.lastRun;
        object.insert(u"lastRun"_s,
                      QJsonObject{{u"run"_s, run.run},
                                  {u"outcome"_s, run.outcome},
                                  {u"exitCode"_s, run.exitCode},
                                  {u"version"_s, run.version},
                                  {u"finished"_s, run.finished.toUTC().toString(Qt::ISODate)},
                                  {u"message"_s, run.message},
                                  {u"logPath"_s, run.logPath}});
    } else {
        object.insert(u"lastRun"_s, QJsonValue::Null);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace orvak
