// Helpers for tests that use the real host on real files and processes.
#pragma once

#include "features/installer/data/host/qt_host_operations.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>

#include <sys/resource.h>
#endif

namespace orvak::testing {

// The real host, with the running program's path moved into a test folder. Ending the program is
// recorded instead of done.
class HostInFolder : public QtHostOperations {
public:
    explicit HostInFolder(QString executable) : m_executable(std::move(executable)) {}
    QString executablePath() override { return m_executable; }
    void exitApplication(int code) override { exitCodes.append(code); }

    QList<int> exitCodes;

private:
    QString m_executable;
};

#ifdef Q_OS_WIN
// Wine gives every file the owner of its Unix file, never Administrators: the owner checks Setup
// makes of the install folder and its settings refuse there what Windows accepts.
inline bool runningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
#endif

// Writes a file, creating its folder; optionally makes it executable.
inline bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return !executable ||
           file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

#ifndef Q_OS_WIN
// Writes beyond a size fail, as they do on a full disk, for the life of one test.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit &) = delete;
    ScopedFileSizeLimit &operator=(const ScopedFileSizeLimit &) = delete;
    bool isSet() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_signal)(int) = nullptr;
    bool m_set = false;
};
#endif

// Sets an environment variable for the life of one test.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_saved(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (m_had)
            qputenv(m_name, m_saved);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_saved;
};

} // namespace orvak::testing
