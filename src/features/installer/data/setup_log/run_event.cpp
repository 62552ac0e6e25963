#include "features/installer/data/setup_log/run_event.h"

#ifdef Q_OS_WIN
#include "platform/win32/event_log.h"
#include "platform/win32/system_info.h"

#include <QDir>

#include <string>
#include <vector>
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

QString orWord(const QString &value, const QString &word) {
    return value.trimmed().isEmpty() ? word : value;
}

// A reason reads as a sentence in the middle of the record's text.
QString asSentence(const QString &reason) {
    QString text = reason.simplified();
    if (text.isEmpty())
        return u"No reason was given."_s;
    if (!text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
        text += u'.';
    return text;
}

} // namespace

QString runKindName(RunKind kind) {
    switch (kind) {
    case RunKind::install:
        return u"install"_s;
    case RunKind::upgrade:
        return u"upgrade"_s;
    case RunKind::uninstall:
        return u"uninstall"_s;
    }
    return QString();
}

RunEvent runEventFor(const RunFacts &facts) {
    RunEvent event;
    const bool succeeded = facts.failure == FailureKind::none;
    if (succeeded) {
        event.type = RunEventType::information;
        event.id = facts.kind == RunKind::install   ? runEventId::installed
                   : facts.kind == RunKind::upgrade ? runEventId::upgraded
                                                    : runEventId::removed;
    } else if (facts.failure == FailureKind::interrupted ||
               facts.failure == FailureKind::cancelled) {
        event.type = RunEventType::warning;
        event.id = runEventId::interrupted;
    } else {
        event.type = facts.failure == FailureKind::anotherSetupRunning ? RunEventType::warning
                                                                       : RunEventType::error;
        event.id = runEventId::failed;
    }
    event.strings = {QString::number(facts.exitCode),
                     orWord(facts.version, u"(unknown)"_s),
                     orWord(facts.pbxDomain, u"(unknown)"_s),
                     orWord(facts.logPath, u"(none)"_s),
                     runKindName(facts.kind),
                     succeeded ? QString() : asSentence(facts.reason)};
    return event;
}

#ifdef Q_OS_WIN
namespace {

std::optional<QString> failure(const QString &what, unsigned long error) {
    if (error == 0)
        return std::nullopt;
    return what + u": "_s + QString::fromStdWString(win32::systemErrorText(error));
}

} // namespace

std::optional<QString> registerRunEventSource(const QString &messageFile) {
    return failure(
        u"Could not register the event source "_s + QString::fromWCharArray(win32::eventSourceName),
        win32::registerEventSource(win32::eventSourceName,
                                   QDir::toNativeSeparators(messageFile).toStdWString()));
}

std::optional<QString> removeRunEventSource() {
    return failure(u"Could not remove the event source "_s +
                       QString::fromWCharArray(win32::eventSourceName),
                   win32::removeEventSource(win32::eventSourceName));
}

std::optional<QString> reportRunEvent(const RunEvent &event) {
    const win32::EventType type = event.type == RunEventType::information
                                      ? win32::EventType::information
                                  : event.type == RunEventType::warning ? win32::EventType::warning
                                                                        : win32::EventType::error;
    std::vector<std::wstring> strings;
    for (const QString &text : event.strings)
        strings.push_back(text.toStdWString());
    return failure(u"Could not write event %1 to the Application log"_s.arg(event.id),
                   win32::reportEvent(win32::eventSourceName, type,
                                      static_cast<unsigned long>(event.id), strings));
}
#else
std::optional<QString> registerRunEventSource(const QString &) {
    return std::nullopt;
}

std::optional<QString> removeRunEventSource() {
    return std::nullopt;
}

std::optional<QString> reportRunEvent(const RunEvent &) {
    return std::nullopt;
}
#endif

} // namespace orvak
