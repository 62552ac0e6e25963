// Signal to exit while staging copies a large payload file: the built program upgrades an
// installed PC with the stand-ins on PATH, a 1 GiB nssm.exe beside it; once the unfinished copy
// appears, after a delay that moves on each round, it gets SIGTERM. Printed: median, minimum and
// maximum of the time from the signal to the program's end, against the target of one second,
// and how many rounds were still copying when the signal came. Linux only.
// Run: build/bench/bench_interrupt [rounds]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include <sys/types.h>

namespace {

const QString program = QStringLiteral(ORVAK_SETUP_EXECUTABLE);
const QString standIns = QStringLiteral(ORVAK_BENCH_SOURCE_DIR "/../tests/fixtures/setup");
constexpr qint64 payloadBytes = qint64(1) << 30;
constexpr double targetMs = 1000;

bool writeBytes(const QString &path, qint64 size, char fill) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray piece(1 << 20, fill);
    for (qint64 written = 0; written < size; written += piece.size()) {
        if (file.write(piece.left(int(std::min<qint64>(piece.size(), size - written)))) < 0)
            return false;
    }
    return true;
}

struct Round {
    double answeredMs = -1; // signal to exit; negative when the round failed
    bool midCopy = false;   // the unfinished copy was there when the signal came
};

Round runOnce(const QString &root, const QString &setup, int delayMs) {
    const QString installDir = root + QStringLiteral("/C:/OrvakProxy");
    QDir(installDir).removeRecursively();
    for (const char *name : {"sipproxy.exe", "nssm.exe", "install-offline.ps1", "run-elevated.ps1",
                             "orvak-proxy.conf"}) {
        if (!writeBytes(installDir + u'/' + QLatin1String(name), 64, 'o'))
            return {};
    }
    for (const char *marker : {"OrvakProxy.service", "OrvakProxy.running"})
        writeBytes(root + u'/' + QLatin1String(marker), 0, ' ');

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), root + QStringLiteral("/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("ORVAK_TEST_ARGV"), root + QStringLiteral("/argv.txt"));
    environment.insert(QStringLiteral("ORVAK_TEST_RIGHTS"), QStringLiteral("always"));
    environment.insert(QStringLiteral("ORVAK_TEST_SCENARIO"), QStringLiteral("stall"));
    environment.insert(QStringLiteral("ORVAK_LOCK_DIR"), root);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProgram(setup);
    process.setArguments({QStringLiteral("--silent"), QStringLiteral("--pbx-domain"),
                          QStringLiteral("acme.orvak.cloud"), QStringLiteral("--auth-key-file"),
                          QStringLiteral("-"), QStringLiteral("--log"),
                          QStringLiteral("setup.log")});
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(root);
    process.start();
    if (!process.waitForStarted())
        return {};
    process.write("k3y-0123456789\n");
    process.waitForBytesWritten();
    process.closeWriteChannel();

    const auto copying = [&installDir] {
        return !QDir(installDir)
                    .entryList({QStringLiteral("nssm.exe.new*")}, QDir::Files)
                    .isEmpty();
    };
    QElapsedTimer waited;
    waited.start();
    while (!copying() && waited.elapsed() < 30000 && process.state() == QProcess::Running)
        QThread::usleep(200);
    QThread::msleep(delayMs);
    Round round;
    round.midCopy = copying();
    QElapsedTimer answered;
    answered.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(60000) || process.exitCode() != 1602 % 256) {
        std::fprintf(stderr, "%s\n%s\n", process.readAllStandardError().constData(),
                     qPrintable(root));
        process.kill();
        process.waitForFinished();
        return {};
    }
    round.answeredMs = double(answered.nsecsElapsed()) / 1e6;
    return round;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    QTemporaryDir temp;
    if (!temp.isValid())
        return 1;
    const QString root = temp.path();
    QDir().mkpath(root + QStringLiteral("/bin"));
    for (const char *name : {"net", "taskkill", "powershell.exe", "sc.exe"})
        QFile::link(standIns + u'/' + QLatin1String(name),
                    root + QStringLiteral("/bin/") + QLatin1String(name));
    const QString setup = root + QStringLiteral("/program/OrvakProxySetup");
    QDir().mkpath(root + QStringLiteral("/program"));
    if (!QFile::copy(program, setup) ||
        !writeBytes(root + QStringLiteral("/program/data/orvak_setup/assets/payload/nssm.exe"),
                    payloadBytes, 'n')) {
        std::fprintf(stderr, "cannot prepare the program and its payload in %s\n",
                     qPrintable(root));
        return 1;
    }

    std::vector<double> times;
    int midCopy = 0;
    for (int i = 0; i < rounds; ++i) {
        const Round round = runOnce(root, setup, 20 + 40 * i);
        if (round.answeredMs < 0) {
            std::fprintf(stderr, "round %d: Setup did not end with 1602\n", i + 1);
            return 1;
        }
        times.push_back(round.answeredMs);
        midCopy += round.midCopy ? 1 : 0;
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("signal to exit during a %lld MiB copy, %d rounds (%d mid-copy): median %.1f ms, "
                "min %.1f ms, max %.1f ms; target at most %.0f ms: %s\n",
                payloadBytes >> 20, rounds, midCopy, median, times.front(), times.back(), targetMs,
                times.back() <= targetMs ? "met" : "NOT met");
    return times.back() <= targetMs ? 0 : 2;
}
