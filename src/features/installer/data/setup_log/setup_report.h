// The sink that the install steps report to, one line of text per step, for the setup log.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace orvak {

// What a report shows in place of a secret such as the auth key.
inline const QString maskedSecret = QStringLiteral("********");

class SetupReport {
public:
    virtual ~SetupReport() = default;
    virtual void step(const QString &text) = 0;
    // One line of the install script's output; a log may leave out lines past its cap.
    virtual void scriptLine(const QString &line) { step(QStringLiteral("Script: ") + line); }
};

// Reports `text` when there is a sink; the product runs without one unless a log was asked for.
inline void report(const std::shared_ptr<SetupReport> &sink, const QString &text) {
    if (sink)
        sink->step(text);
}

// A command as a log shows it: the program and its arguments, each one quoted when it is empty
// or holds white space or a quote, so that where one argument ends stays visible.
QString describeCommand(const QString &program, const QStringList &arguments);

} // namespace orvak
