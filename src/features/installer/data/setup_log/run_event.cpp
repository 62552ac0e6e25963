#include "features/installer/data/setup_log/run_event.h"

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

} // namespace orvak
