// The live log under a burst of output: a stand-in install script writes 100,000 (then 200,000)
// lines as fast as it can. Measured through the whole product path (real host, staging, script
// runner, controller, progress screen, log view) and, for comparison, through a minimal program
// that reads the same script's output with QProcess into a QPlainTextEdit in large batches.
// A third path, the same run with a bare watcher in place of the progress screen, shows what the
// screen itself costs. Figures per run: wall and processor time from start until the last line is
// shown, the longest event-loop block (gaps of a 1-ms repeating timer, in wall and in this thread's
// processor time: on a loaded machine only the latter is ours) and peak memory. Each run is a child
// process of its own so that peak memory is its own. Run under a display (xvfb-run -a) or
// QT_QPA_PLATFORM=offscreen.
#include "app.h"
#include "core/router/app_router.h"
#include "features/installer/data/qt_host_operations.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/screens/progress_screen.h"
#include "features/installer/presentation/widgets/log_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace orvak;

namespace {

// Stop-Service calls end at once; the install run writes the lines, a quarter of them tagged.
QByteArray standInScript(int lines) {
    return QByteArrayLiteral("#!/bin/sh\n"
                             "if [ \"$1 $2\" = \"-NoProfile -Command\" ]; then exit 0; fi\n"
                             "awk 'BEGIN { for (i = 1; i <= ") +
           QByteArray::number(lines) +
           QByteArrayLiteral(
               "; i++) { t = i % 4 == 0 ? \"[INFO] \" : i % 4 == 1 ? \"[OK] \" : \"\"; "
               "printf \"%sline %d of the install script output, with some words\\n\", "
               "t, i } }'\n"
               "exit 0\n");
}

bool writeFile(const QString &path, const QByteArray &bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return !executable ||
           file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
}

long peakMemoryKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double cpuMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Fires every millisecond and remembers the longest gap between two fires.
class BlockMeter : public QObject {
public:
    BlockMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double wall = m_clock.nsecsElapsed() / 1e6;
            const double cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
            m_longestWall = std::max(m_longestWall, wall - m_lastWall);
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_lastWall = wall;
            m_lastCpu = cpu;
        });
    }
    void start() {
        m_clock.start();
        m_lastWall = 0;
        m_lastCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        m_processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        m_timer.start();
    }
    double longestWallMs() const { return m_longestWall; }
    double longestCpuMs() const { return m_longestCpu; }
    double processCpuMs() const { return cpuMs(CLOCK_PROCESS_CPUTIME_ID) - m_processStart; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_lastWall = 0;
    double m_lastCpu = 0;
    double m_longestWall = 0;
    double m_longestCpu = 0;
    double m_processStart = 0;
};

class HostInFolder : public QtHostOperations {
public:
    explicit HostInFolder(QString executable) : m_executable(std::move(executable)) {}
    QString executablePath() override { return m_executable; }

private:
    QString m_executable;
};

struct Figures {
    double ms = 0;
    double cpuMs = 0;
    double blockMs = 0;
    double blockCpuMs = 0;
    long peakKiB = 0;

    void take(const QElapsedTimer &clock, const BlockMeter &meter) {
        ms = clock.nsecsElapsed() / 1e6;
        cpuMs = meter.processCpuMs();
        blockMs = meter.longestWallMs();
        blockCpuMs = meter.longestCpuMs();
    }
};

void print(const Figures &f) {
    std::printf("%.1f %.1f %.1f %.1f %ld\n", f.ms, f.cpuMs, f.blockMs, f.blockCpuMs, f.peakKiB);
}

// The product path: details screen's start, then the progress screen until it shows the last line;
// or, `bare`, a watcher that only counts the lines in its place.
int runWizard(const QString &folder, int lines, bool bare) {
    const QString binDir = folder + QStringLiteral("/bin");
    const QString appDir = folder + QStringLiteral("/Setup");
    auto host = std::make_shared<HostInFolder>(appDir + QStringLiteral("/OrvakProxySetup"));
    for (const QString &name : payloadFiles) {
        if (!writeFile(appDir + QStringLiteral("/data/orvak_setup/assets/payload/") + name,
                       host->loadAsset(QStringLiteral("assets/payload/") + name)))
            return 2;
    }
    qputenv("PATH", binDir.toLocal8Bit() + ":/usr/bin:/bin");

    ProviderContainer container;
    container.overrideWith<HostOperations>(hostOperationsProvider, host);
    InstallServiceSettings settings;
    settings.installDir = folder + QStringLiteral("/OrvakProxy");
    container.overrideWith(installServiceProvider,
                           std::make_shared<InstallService>(host, settings));
    ProgressScreen::setSuccessPause(std::chrono::hours(1));

    QWidget window;
    window.resize(760, 540);
    AppRouter router(container, &window);
    registerRoutes(router);
    window.show();
    router.go(QStringLiteral("/details"));
    QApplication::processEvents();

    BlockMeter meter;
    Figures figures;
    QElapsedTimer clock;
    meter.start();
    clock.start();
    auto task = container.read(installerProvider)
                    ->start(InstallConfig(QStringLiteral("acme.orvak.cloud"),
                                          QStringLiteral("k3y-0123456789")));
    router.go(QStringLiteral("/progress"));
    if (bare) {
        router.go(QStringLiteral("/welcome"));
        container.read(installerProvider)->watch(&window, [&](const InstallState &state) {
            if (state.log().size() == lines && figures.ms == 0) {
                figures.take(clock, meter);
                QApplication::quit();
            }
        });
    } else {
        auto *screen = qobject_cast<ProgressScreen *>(router.currentPage());
        QObject::connect(screen->logView(), &LogView::followedEnd, screen, [&, screen] {
            LogView *view = screen->logView();
            if (view->shownLineCount() < lines)
                return;
            view->viewport()->repaint();
            figures.take(clock, meter);
            if (!view->document()->lastBlock().text().endsWith(
                    QStringLiteral("line %1 of the install script output, with some words")
                        .arg(lines)))
                QApplication::exit(4);
            else
                QApplication::quit();
        });
    }
    QTimer::singleShot(std::chrono::minutes(5), [] { QApplication::exit(3); });
    if (const int code = QApplication::exec())
        return code;
    figures.peakKiB = peakMemoryKiB();
    print(figures);
    return 0;
}

// The floor: the same output through QProcess into a QPlainTextEdit, whole lines per read.
int runBaseline(const QString &folder, int lines) {
    QWidget window;
    window.resize(760, 540);
    auto *view = new QPlainTextEdit(&window);
    view->setReadOnly(true);
    view->setGeometry(24, 150, 712, 300);
    window.show();
    QApplication::processEvents();

    BlockMeter meter;
    Figures figures;
    QElapsedTimer clock;
    QProcess process;
    QByteArray pending;
    int received = 0;
    auto finishIfComplete = [&] {
        if (received < lines || process.state() != QProcess::NotRunning)
            return;
        view->viewport()->repaint();
        figures.take(clock, meter);
        QApplication::quit();
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, view, [&] {
        pending += process.readAllStandardOutput();
        const qsizetype end = pending.lastIndexOf('\n');
        if (end < 0)
            return;
        const QString chunk = QString::fromUtf8(pending.constData(), end);
        received += int(chunk.count(u'\n')) + 1;
        pending.remove(0, end + 1);
        view->appendPlainText(chunk);
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    });
    QObject::connect(&process, &QProcess::finished, view, [&] { finishIfComplete(); });
    meter.start();
    clock.start();
    process.start(folder + QStringLiteral("/bin/powershell.exe"),
                  {QStringLiteral("-NoProfile"), QStringLiteral("-File"), QStringLiteral("x")});
    QTimer::singleShot(std::chrono::minutes(5), [] { QApplication::exit(3); });
    if (const int code = QApplication::exec())
        return code;
    figures.peakKiB = peakMemoryKiB();
    print(figures);
    return 0;
}

std::optional<Figures> runChild(const QString &mode, const QString &folder, int lines) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {mode, folder, QString::number(lines)});
    if (!child.waitForFinished(6 * 60 * 1000) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s run with %d lines failed (exit %d)\n", qPrintable(mode), lines,
                     child.exitCode());
        return std::nullopt;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 5)
        return std::nullopt;
    return Figures{fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble(),
                   fields[3].toDouble(), fields[4].toLong()};
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--wizard"))
        return runWizard(args[2], args[3].toInt(), false);
    if (args.size() == 4 && args[1] == QLatin1String("--bare"))
        return runWizard(args[2], args[3].toInt(), true);
    if (args.size() == 4 && args[1] == QLatin1String("--baseline"))
        return runBaseline(args[2], args[3].toInt());

    QTemporaryDir temp;
    if (!temp.isValid())
        return 2;
    std::printf("%-9s %7s %9s %9s %15s %15s %9s\n", "path", "lines", "wall ms", "cpu ms",
                "block wall ms", "block cpu ms", "peak MiB");
    std::optional<Figures> ours[2];
    std::optional<Figures> floor[2];
    const int counts[2] = {100000, 200000};
    for (int i = 0; i < 2; ++i) {
        const QString folder = temp.filePath(QString::number(counts[i]));
        if (!writeFile(folder + QStringLiteral("/bin/powershell.exe"), standInScript(counts[i]),
                       true) ||
            !writeFile(folder + QStringLiteral("/bin/taskkill"), "#!/bin/sh\nexit 128\n", true))
            return 2;
        floor[i] = runChild(QStringLiteral("--baseline"), folder, counts[i]);
        const std::optional<Figures> bare = runChild(QStringLiteral("--bare"), folder, counts[i]);
        ours[i] = runChild(QStringLiteral("--wizard"), folder, counts[i]);
        for (const auto &[name, f] : {std::pair{"baseline", floor[i]}, std::pair{"no screen", bare},
                                      std::pair{"wizard", ours[i]}}) {
            if (f)
                std::printf("%-9s %7d %9.0f %9.0f %15.1f %15.1f %9.1f\n", name, counts[i], f->ms,
                            f->cpuMs, f->blockMs, f->blockCpuMs, f->peakKiB / 1024.0);
        }
    }
    if (!ours[0] || !ours[1] || !floor[0] || !floor[1])
        return 1;
    const double ratio100 = ours[0]->ms / floor[0]->ms;
    const double ratio200 = ours[1]->ms / floor[1]->ms;
    const double growth = ours[1]->ms / ours[0]->ms;
    const double block = std::max(ours[0]->blockMs, ours[1]->blockMs);
    const double blockCpu = std::max(ours[0]->blockCpuMs, ours[1]->blockCpuMs);
    std::printf("\nwizard / baseline wall time: %.2f (100k), %.2f (200k)   target <= 1.5\n",
                ratio100, ratio200);
    std::printf("wizard / baseline cpu time:  %.2f (100k), %.2f (200k)\n",
                ours[0]->cpuMs / floor[0]->cpuMs, ours[1]->cpuMs / floor[1]->cpuMs);
    std::printf("longest event-loop block: %.1f ms wall, %.1f ms cpu   target <= 50\n", block,
                blockCpu);
    std::printf("200k / 100k wall time: %.2f, cpu time: %.2f   target <= 2.2\n", growth,
                ours[1]->cpuMs / ours[0]->cpuMs);
    const bool met = ratio100 <= 1.5 && ratio200 <= 1.5 && block <= 50 && growth <= 2.2;
    std::printf("%s\n", met ? "all targets met" : "TARGETS MISSED");
    return met ? 0 : 1;
}
