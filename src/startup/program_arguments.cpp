#include "startup/program_arguments.h"

#ifdef Q_OS_WIN
#include "platform/win32/console.h"
#endif

namespace orvak {

QStringList programArguments(int argc, char *argv[]) {
    QStringList arguments;
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    for (const std::wstring &argument : win32::commandLineArguments())
        arguments.append(QString::fromStdWString(argument));
#else
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
#endif
    return arguments;
}

} // namespace orvak
