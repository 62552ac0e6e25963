// The live log under a burst of output, measured against two references, all fed by the same
// stand-in install script that writes 100,000 (then 200,000) lines as fast as it can:
//   floor    the least any Qt program can do: QProcess read, decode and split into lines, no UI;
//   editor   a QPlainTextEdit program doing the log's visual work: the log's font and size, four
//            colours, wrapping, one batched insert per read, timed to the last line laid out and
//            painted;
//   product  the whole wizard path from the script's start (real host, staging, script runner,
//            controller, progress screen, log view) until the last line is painted.
// The sides run interleaved, each in a child process of its own (peak memory is its own), at least
// seven rounds with the order rotated, and medians with their spread are printed: on a shared
// machine a single pair lands on either side of a target. Per run: wall time, processor time, the
// longest event-loop block (gaps of a 1-ms timer, in wall time and in this thread's processor time;
// under load only the latter is ours) and memory growth (peak minus the resident size at start).
// Then the product alone with the long shapes (one 10 MiB line without spaces; 100,000 lines of
// 2,000 characters), and its processor use while the script is silent.
// Run under a display (xvfb-run -a) or QT_QPA_PLATFORM=offscreen; `bench_log_view [rounds]`.
#include "app.h"
#include "core/router/app_router.h"
#include "core/theme/app_theme.h"
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/screens/progress_screen.h"
#include "features/installer/presentation/widgets/log_view/log_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

using namespace orvak;

namespace {

// Script bodies after the Stop-Service guard; each prints one shape of output.
QByteArray burstBody(int lines) {
    return "awk 'BEGIN { for (i = 1; i <= " + QByteArray::number(lines) +
           "; i++) { t = i % 4 == 0 ? \"[INFO] \" : i % 4 == 1 ? \"[OK] \" : i % 4 == 2 ? "
           "\"[FAIL] \" : \"\"; printf \"%sline %d of the install script output, with some "
           "words\\n\", t, i } }'\n";
}

QByteArray longLineBody() {
    return "head -c 10485760 /dev/zero | tr '\\0' 'x'\necho\n";
}

QByteArray wideLinesBody() {
    return "awk 'BEGIN { s = \"\"; for (j = 0; j < 200; j++) s = s \"0123456789\"; "
           "for (i = 1; i <= 100000; i++) print s }'\n";
}

QByteArray silentBody() {
    return burstBody(100) + "sleep 4\n";
}

QByteArray standInScript(const QByteArray &body) {
    return "#!/bin/sh\nif [ \"$1 $2\" = \"-NoProfile -Command\" ]; then exit 0; fi\n" + body +
           "exit 0\n";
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

long statusKiB(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double cpuMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Fires every millisecond and remembers the longest gap between two fires.
class BlockMeter : public QObject {
public:
    BlockMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double wall = double(m_clock.nsecsElapsed()) / 1e6;
            const double cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
            m_longestWall = std::max(m_longestWall, wall - m_lastWall);
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_lastWall = wall;
            m_lastCpu = cpu;
        });
    }
    void start() {
        m_startKiB = statusKiB("VmRSS:");
        m_clock.start();
        m_lastWall = 0;
        m_lastCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        m_processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestWallMs() const { return m_longestWall; }
    double longestCpuMs() const { return m_longestCpu; }
    double processCpuMs() const { return cpuMs(CLOCK_PROCESS_CPUTIME_ID) - m_processStart; }
    long startKiB() const { return m_startKiB; }
    double elapsedMs() const { return double(m_clock.nsecsElapsed()) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_lastWall = 0;
    double m_lastCpu = 0;
    double m_longestWall = 0;
    double m_longestCpu = 0;
    double m_processStart = 0;
    long m_startKiB = 0;
};

struct Figures {
    double ms = 0;
    double cpuMs = 0;
    double blockMs = 0;
    double blockCpuMs = 0;
    double growthMiB = 0;
};

// Takes the figures once, after the caller has painted the last line, and ends the child.
void finish(BlockMeter &meter, double extra = 0) {
    Figures f{meter.elapsedMs(), meter.processCpuMs(), meter.longestWallMs(), meter.longestCpuMs(),
              double(statusKiB("VmHWM:") - meter.startKiB()) / 1024.0};
    meter.stop();
    std::printf("%.2f %.2f %.2f %.2f %.2f %.3f\n", f.ms, f.cpuMs, f.blockMs, f.blockCpuMs,
                f.growthMiB, extra);
    std::fflush(stdout);
    QApplication::quit();
}

QString scriptPath(const QString &folder) {
    return folder + QStringLiteral("/bin/powershell.exe");
}

class HostInFolder : public QtHostOperations {
public:
    explicit HostInFolder(QString executable) : m_executable(std::move(executable)) {}
    QString executablePath() override { return m_executable; }

private:
    QString m_executable;
};

// The whole product path: the details screen's start, then the progress screen until every line
// of the finished script is painted. With `silence`, the script pauses after its lines; the child
// then reports its processor time per second of that pause instead.
int runProduct(const QString &folder, bool silence) {
    const QString appDir = folder + QStringLiteral("/Setup");
    auto host = std::make_shared<HostInFolder>(appDir + QStringLiteral("/OrvakProxySetup"));
    for (const QString &name : payloadFiles) {
        if (!writeFile(appDir + QStringLiteral("/data/orvak_setup/assets/payload/") + name,
                       host->loadAsset(QStringLiteral("assets/payload/") + name)))
            return 2;
    }
    qputenv("PATH", QFile::encodeName(folder + QStringLiteral("/bin")) + ":/usr/bin:/bin");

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
    meter.start();
    std::shared_ptr<InstallerNotifier> notifier = container.read(installerProvider);
    auto task = notifier->start(
        InstallConfig(QStringLiteral("acme.orvak.cloud"), QStringLiteral("k3y-0123456789")));
    router.go(QStringLiteral("/progress"));
    auto *screen = qobject_cast<ProgressScreen *>(router.currentPage());
    LogView *view = screen->logView();
    bool done = false;
    const auto checkDone = [&] {
        const InstallState &state = notifier->state();
        if (done || view->shownLineCount() != state.log().size())
            return;
        if (silence ? state.log().size() < 100 : state.phase() != InstallPhase::success)
            return;
        done = true;
        view->viewport()->repaint();
        if (!silence) {
            finish(meter);
            return;
        }
        // Past the last line the script sleeps: measure a quiet second.
        QTimer::singleShot(300, view, [&meter] {
            const double before = meter.processCpuMs();
            meter.stop();
            QTimer::singleShot(1000,
                               [&meter, before] { finish(meter, meter.processCpuMs() - before); });
        });
    };
    QObject::connect(view, &LogView::followedEnd, view, checkDone);
    // One check queued at a time: a posted call per state would cost the product a wake-up of
    // the event loop per line that it does not pay by itself.
    bool checkQueued = false;
    notifier->watch(view, [&](const InstallState &) {
        if (std::exchange(checkQueued, true))
            return;
        QTimer::singleShot(0, view, [&] {
            checkQueued = false;
            checkDone();
        });
    });
    QTimer::singleShot(std::chrono::minutes(5), [] { QApplication::exit(3); });
    return QApplication::exec();
}

// Reads the script's output the way a Qt program does at least: stateful decoding, split at line
// ends, lines kept.
class LineReader {
public:
    // Lines completed by `bytes`.
    QStringList feed(const QByteArray &bytes) {
        m_pending += m_decoder.decode(bytes);
        QStringList lines;
        qsizetype from = 0;
        for (qsizetype end; (end = m_pending.indexOf(u'\n', from)) >= 0; from = end + 1) {
            qsizetype stop = end;
            if (stop > from && m_pending.at(stop - 1) == u'\r')
                --stop;
            lines.append(m_pending.sliced(from, stop - from));
        }
        m_pending.remove(0, from);
        return lines;
    }

private:
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_pending;
};

int runFloor(const QString &folder) {
    BlockMeter meter;
    QProcess process;
    LineReader reader;
    std::vector<QString> lines;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
        for (QString &line : reader.feed(process.readAllStandardOutput()))
            lines.push_back(std::move(line));
    });
    QObject::connect(&process, &QProcess::finished, &process, [&] {
        for (QString &line : reader.feed(process.readAllStandardOutput()))
            lines.push_back(std::move(line));
        finish(meter, double(lines.size()));
    });
    meter.start();
    process.start(scriptPath(folder), {QStringLiteral("-NoProfile"), QStringLiteral("-File")});
    QTimer::singleShot(std::chrono::minutes(5), [] { QApplication::exit(3); });
    return QApplication::exec();
}

// The visual work of the log view done by a QPlainTextEdit: the size of the wizard's log, its font,
// four colours and wrapping; each read becomes one batched insert and a jump to the end.
int runEditor(const QString &folder) {
    QWidget window;
    window.resize(760, 540);
    auto *view = new QPlainTextEdit(&window);
    {
        // The log's place in the wizard, taken from the real progress screen.
        ProviderContainer container;
        QWidget probe;
        probe.resize(window.size());
        AppRouter router(container, &probe);
        registerRoutes(router);
        router.go(QStringLiteral("/progress"));
        probe.show();
        QApplication::processEvents();
        LogView *log = qobject_cast<ProgressScreen *>(router.currentPage())->logView();
        view->setGeometry(QRect(log->mapTo(&probe, QPoint(0, 0)), log->size()));
    }
    QFont font(monoFontFamily);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(LogView::fontPixelSize);
    view->setFont(font);
    view->setReadOnly(true);
    view->setUndoRedoEnabled(false);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->document()->setDocumentMargin(10);
    std::map<LogLevel, QTextCharFormat> formats;
    for (LogLevel level : {LogLevel::info, LogLevel::ok, LogLevel::fail, LogLevel::plain})
        formats[level].setForeground(LogView::colorFor(level));
    // Shown as the product's window is: a view in a hidden window lays out and paints nothing.
    window.show();
    QApplication::processEvents();

    BlockMeter meter;
    QProcess process;
    LineReader reader;
    qsizetype received = 0;
    const auto insert = [&](const QStringList &lines) {
        if (lines.isEmpty())
            return;
        QTextCursor cursor(view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        for (const QString &text : lines) {
            const InstallLogLine line = InstallLogLine::parse(text);
            if (received++ > 0)
                cursor.insertBlock();
            cursor.insertText(line.text(), formats[line.level()]);
        }
        cursor.endEditBlock();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput, view,
                     [&] { insert(reader.feed(process.readAllStandardOutput())); });
    QObject::connect(&process, &QProcess::finished, view, [&] {
        insert(reader.feed(process.readAllStandardOutput()));
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        view->viewport()->repaint();
        finish(meter, double(received));
    });
    meter.start();
    process.start(scriptPath(folder), {QStringLiteral("-NoProfile"), QStringLiteral("-File")});
    QTimer::singleShot(std::chrono::minutes(5), [] { QApplication::exit(3); });
    return QApplication::exec();
}

std::optional<Figures> runChild(const QString &side, const QString &folder, int timeoutS,
                                double *extra = nullptr) {
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(QCoreApplication::applicationFilePath(), {side, folder});
    if (!child.waitForFinished(timeoutS * 1000)) {
        child.kill();
        child.waitForFinished();
        return std::nullopt;
    }
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || fields.size() != 6)
        return std::nullopt;
    if (extra)
        *extra = fields[5].toDouble();
    return Figures{fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble(),
                   fields[3].toDouble(), fields[4].toDouble()};
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// "median (min–max)"
QByteArray spread(const std::vector<double> &values, int decimals) {
    if (values.empty())
        return "n/a";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QByteArray::number(median(values), 'f', decimals) + " (" +
           QByteArray::number(*low, 'f', decimals) + "\u2013" +
           QByteArray::number(*high, 'f', decimals) + ")";
}

struct Series {
    std::vector<double> ms, cpuMs, blockMs, blockCpuMs, growthMiB;
    int failed = 0;
    void add(const std::optional<Figures> &f) {
        if (!f) {
            ++failed;
            return;
        }
        ms.push_back(f->ms);
        cpuMs.push_back(f->cpuMs);
        blockMs.push_back(f->blockMs);
        blockCpuMs.push_back(f->blockCpuMs);
        growthMiB.push_back(f->growthMiB);
    }
};

std::vector<double> ratios(const std::vector<double> &a, const std::vector<double> &b) {
    std::vector<double> out;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        out.push_back(a[i] / b[i]);
    return out;
}

const char *verdict(bool met) {
    return met ? "met" : "MISSED";
}

QString makeFolder(const QTemporaryDir &temp, const QString &name, const QByteArray &body) {
    const QString folder = temp.filePath(name);
    if (!writeFile(scriptPath(folder), standInScript(body), true) ||
        !writeFile(folder + QStringLiteral("/bin/taskkill"), "#!/bin/sh\nexit 128\n", true))
        return {};
    return folder;
}

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--product"))
        return runProduct(args[2], false);
    if (args.size() == 3 && args[1] == QLatin1String("--silence"))
        return runProduct(args[2], true);
    if (args.size() == 3 && args[1] == QLatin1String("--floor"))
        return runFloor(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("--editor"))
        return runEditor(args[2]);
    const int rounds = std::max(7, args.size() > 1 ? args[1].toInt() : 7);

    QTemporaryDir temp;
    if (!temp.isValid())
        return 2;
    const int counts[2] = {100000, 200000};
    const char *sides[3] = {"--floor", "--editor", "--product"};
    const char *names[3] = {"floor", "editor", "product"};
    Series series[2][3];
    for (int c = 0; c < 2; ++c) {
        const QString folder = makeFolder(temp, QString::number(counts[c]), burstBody(counts[c]));
        if (folder.isEmpty())
            return 2;
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < 3; ++k) {
                const int side = (round + k) % 3;
                series[c][side].add(runChild(QLatin1String(sides[side]), folder, 300));
            }
            std::fprintf(stderr, "\r%d lines: round %d of %d", counts[c], round + 1, rounds);
        }
        std::fprintf(stderr, "\n");
    }

    std::printf("Burst, %d rounds, order rotated; median (min\u2013max)\n", rounds);
    std::printf("%-8s %7s %-26s %-26s %-22s %-22s %-22s\n", "side", "lines", "wall ms", "cpu ms",
                "block wall ms", "block cpu ms", "growth MiB");
    for (int c = 0; c < 2; ++c) {
        for (int s = 0; s < 3; ++s) {
            const Series &x = series[c][s];
            std::printf("%-8s %7d %-26s %-26s %-22s %-22s %-22s%s\n", names[s], counts[c],
                        spread(x.ms, 0).constData(), spread(x.cpuMs, 0).constData(),
                        spread(x.blockMs, 1).constData(), spread(x.blockCpuMs, 1).constData(),
                        spread(x.growthMiB, 1).constData(),
                        x.failed ? qPrintable(QStringLiteral("  (%1 runs failed)").arg(x.failed))
                                 : "");
        }
    }

    std::printf("\nTargets (per-round ratios of the wall time, median (min\u2013max)):\n");
    bool allMet = true;
    for (int c = 0; c < 2; ++c) {
        const Series &floor = series[c][0], &editor = series[c][1], &product = series[c][2];
        const std::vector<double> toEditor = ratios(product.ms, editor.ms);
        const std::vector<double> toFloor = ratios(product.ms, floor.ms);
        const bool a = !toEditor.empty() && median(toEditor) <= 0.5;
        const bool b = !toFloor.empty() && median(toFloor) <= 2.5;
        std::printf("  %dk: product/editor %s  target <= 0.5: %s;  product/floor %s  "
                    "target <= 2.5: %s\n",
                    counts[c] / 1000, spread(toEditor, 2).constData(), verdict(a),
                    spread(toFloor, 2).constData(), verdict(b));
        std::printf("  %dk: product/editor cpu %s;  product/floor cpu %s\n", counts[c] / 1000,
                    spread(ratios(product.cpuMs, editor.cpuMs), 2).constData(),
                    spread(ratios(product.cpuMs, floor.cpuMs), 2).constData());
        allMet = allMet && a && b;
    }
    const Series &p100 = series[0][2], &p200 = series[1][2];
    const double growth = median(p100.ms) > 0 ? median(p200.ms) / median(p100.ms) : 0;
    std::printf("  200k/100k product wall %.2f, cpu %.2f  target <= 2.1: %s\n", growth,
                median(p100.cpuMs) > 0 ? median(p200.cpuMs) / median(p100.cpuMs) : 0,
                verdict(growth > 0 && growth <= 2.1));
    std::vector<double> burstBlocks = p100.blockCpuMs;
    burstBlocks.insert(burstBlocks.end(), p200.blockCpuMs.begin(), p200.blockCpuMs.end());
    std::vector<double> burstWall = p100.blockMs;
    burstWall.insert(burstWall.end(), p200.blockMs.begin(), p200.blockMs.end());
    const double blockMax =
        burstBlocks.empty() ? 1e9 : *std::max_element(burstBlocks.begin(), burstBlocks.end());
    std::printf("  longest block in a burst: cpu %s, max %.1f ms; wall %s  target <= 20 ms: %s\n",
                spread(burstBlocks, 1).constData(), blockMax, spread(burstWall, 1).constData(),
                verdict(blockMax <= 20));
    const double memProduct = median(series[1][2].growthMiB);
    const double memEditor = median(series[1][1].growthMiB);
    std::printf("  memory growth at 200k: product %.1f MiB, editor %.1f MiB  target <= editor: "
                "%s\n",
                memProduct, memEditor, verdict(memProduct <= memEditor));
    allMet = allMet && growth <= 2.1 && blockMax <= 20 && memProduct <= memEditor;

    // The long shapes: the product alone (the editor needs minutes for a long unbreakable line).
    std::printf("\nLong shapes, product, 3 rounds, longest block median (min\u2013max):\n");
    const std::pair<const char *, QByteArray> shapes[2] = {
        {"one 10 MiB line without spaces", longLineBody()},
        {"100,000 lines of 2,000 characters", wideLinesBody()}};
    for (int i = 0; i < 2; ++i) {
        const QString folder = makeFolder(temp, QStringLiteral("shape%1").arg(i), shapes[i].second);
        Series x;
        for (int round = 0; round < 3; ++round)
            x.add(runChild(QStringLiteral("--product"), folder, 120));
        const double worst = x.blockCpuMs.empty()
                                 ? 1e9
                                 : *std::max_element(x.blockCpuMs.begin(), x.blockCpuMs.end());
        const bool met = x.failed == 0 && worst <= 50;
        std::printf("  %-34s wall %s ms; block cpu %s, wall %s ms%s  target <= 50 ms: %s\n",
                    shapes[i].first, spread(x.ms, 0).constData(),
                    spread(x.blockCpuMs, 1).constData(), spread(x.blockMs, 1).constData(),
                    x.failed
                        ? qPrintable(QStringLiteral(" (%1 runs not done in 120 s)").arg(x.failed))
                        : "",
                    verdict(met));
        allMet = allMet && met;
    }

    // Silence: 100 lines, then the script sleeps; processor time of the whole product for 1 s.
    const QString silent = makeFolder(temp, QStringLiteral("silent"), silentBody());
    std::vector<double> quiet;
    for (int round = 0; round < 3; ++round) {
        double cpu = -1;
        if (runChild(QStringLiteral("--silence"), silent, 60, &cpu))
            quiet.push_back(cpu);
    }
    const bool still = !quiet.empty() && median(quiet) < 5;
    std::printf("\nWhile the script is silent: product cpu %s ms per second  target ~0: %s\n",
                spread(quiet, 1).constData(), verdict(still));
    allMet = allMet && still;
    std::printf("%s\n", allMet ? "all targets met" : "TARGETS MISSED");
    return allMet ? 0 : 1;
}
