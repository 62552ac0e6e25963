// How the setup log shows a command.
#include "features/installer/data/setup_log/setup_report.h"

#include "core/text/white_space.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

bool needsQuotes(const QString &argument) {
    return argument.isEmpty() || std::any_of(argument.cbegin(), argument.cend(),
                                             [](QChar c) { return isWhiteSpace(c) || c == u'"'; });
}

} // namespace

QString describeCommand(const QString &program, const QStringList &arguments) {
    QStringList parts{program};
    for (const QString &argument : arguments) {
        if (!needsQuotes(argument)) {
            parts.append(argument);
            continue;
        }
        QString quoted = argument;
        quoted.replace(u"\""_s, u"\\\""_s);
        parts.append(u'"' + quoted + u'"');
    }
    return parts.join(u' ');
}

} // namespace orvak
