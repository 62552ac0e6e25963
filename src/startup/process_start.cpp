#include "startup/process_start.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include "platform/win32/system_info.h"
#include "startup/trusted_environment.h"

#include <QProcessEnvironment>
#include <QString>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orvak {

void prepareProcess() {
#ifdef Q_OS_WIN
    win32::restrictDllSearch();
    if (win32::processIsElevated()) {
        for (const QString &name :
             variablesToDropWhenElevated(QProcessEnvironment::systemEnvironment().keys()))
            qunsetenv(name.toLocal8Bit().constData());
    }
#else
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
#endif
}

void leaveStartFolder() {
#ifdef Q_OS_WIN
    win32::enterSystemFolder();
#endif
}

} // namespace orvak
