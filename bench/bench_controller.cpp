// The script's output through the real per-line path, from bytes to published states: the line
// splitter (reads of 16 KiB, as from a pipe), sanitizeProcessLine, the watchdog and the installer
// controller, which publishes one new state per line to a watcher. 100,000 and 200,000 lines must
// cost about twice as much as each other. Each part is also timed alone, beside the way it
// worked before (Qt's stateful decoder with appends; a timer restarted per line; a copy of every
// line in the sanitizer), so the per-line costs can be compared.
// On glibc, heap trimming between rounds can make one figure jump (the page faults count as
// processor time); GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000 steadies them.
#include "core/async/completion.h"
#include "core/text/white_space.h"
#include "features/installer/data/host/process_output.h"
#include "features/installer/data/lifecycle/script_runner.h"
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/presentation/providers/installer_provider.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

using namespace orvak;

namespace {

constexpr qsizetype readSize = 16 * 1024;

QByteArray scriptOutput(int lines) {
    QByteArray bytes;
    for (int i = 0; i < lines; ++i) {
        bytes += i % 4 == 0 ? QByteArray("[INFO] Step ") + QByteArray::number(i) +
                                  " of the installation\r\n"
                            : QByteArray("  detail line ") + QByteArray::number(i) +
                                  " written by the script\r\n";
    }
    return bytes;
}

// A started script whose output is `bytes`, handed over in reads from the event loop, one read
// per turn, through the same ProcessOutput the real process handle uses.
class ByteProcess : public ProcessHandle {
public:
    explicit ByteProcess(QByteArray bytes) : m_bytes(std::move(bytes)) {
        QMetaObject::invokeMethod(
            &m_context, [this] { readOnce(); }, Qt::QueuedConnection);
    }
    void listen(LineHandler stdoutLine, LineHandler stderrLine) override {
        m_output.listen(std::move(stdoutLine), std::move(stderrLine));
    }
    QCoro::Task<int> waitForExit() override { co_return co_await m_exit.wait(); }
    QCoro::Task<> waitForOutputEnd() override { co_await m_ended.wait(); }
    void kill() override {}

private:
    void readOnce() {
        const qsizetype length = std::min(readSize, m_bytes.size() - m_at);
        m_output.feed(true, QByteArrayView(m_bytes).sliced(m_at, length));
        m_at += length;
        if (m_at < m_bytes.size()) {
            QMetaObject::invokeMethod(
                &m_context, [this] { readOnce(); }, Qt::QueuedConnection);
            return;
        }
        m_output.finish();
        m_ended.set(true);
        m_exit.set(0);
    }

    QByteArray m_bytes;
    qsizetype m_at = 0;
    ProcessOutput m_output{"UTF-8"};
    Completion<int> m_exit;
    Completion<bool> m_ended;
    QObject m_context;
};

// The real host (timers, clock), with a script that writes the prepared output.
class ByteHost : public QtHostOperations {
public:
    explicit ByteHost(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    QCoro::Task<std::shared_ptr<ProcessHandle>> startProcess(QString, QStringList) override {
        co_return std::make_shared<ByteProcess>(m_bytes);
    }

private:
    QByteArray m_bytes;
};

// The real script runner; staging is skipped.
class ByteService : public InstallService {
public:
    using InstallService::InstallService;
    QCoro::Task<> stagePayload() override { co_return; }
};

double cpuMs(const std::function<void()> &work) {
    const std::clock_t start = std::clock();
    work();
    return static_cast<double>(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC;
}

// Best of three, so that other work on a busy machine counts as little as possible.
double bestOf3(const std::function<double()> &round) {
    double best = 1e300;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, round());
    return best;
}

// Processor milliseconds for one whole installation whose script writes `output`.
double measureWholePath(const QByteArray &output, int lines) {
    return bestOf3([&] {
        ProviderContainer container;
        auto host = std::make_shared<ByteHost>(output);
        container.overrideWith<InstallService>(installServiceProvider,
                                               std::make_shared<ByteService>(host));
        const auto notifier = container.read(installerProvider);
        QObject screen;
        qsizetype seen = 0;
        notifier->watch(&screen, [&seen](const InstallState &state) { seen = state.log().size(); });
        const double elapsed = cpuMs([&] {
            auto task = notifier->start(
                InstallConfig(QStringLiteral("acme.orvak.cloud"), QStringLiteral("0123456789")));
            QCoro::waitFor(task);
        });
        if (notifier->state().phase() != InstallPhase::success || seen != lines) {
            std::fprintf(stderr, "run did not end in success with %d lines (%lld)\n", lines,
                         static_cast<long long>(seen));
            std::exit(1);
        }
        return elapsed;
    });
}

// The splitter as it was: Qt's stateful decoder, each line appended to a pending string.
QStringList splitTheOldWay(QStringDecoder &decoder, QString &partial, QByteArrayView bytes) {
    const QString text = decoder.decode(bytes);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        partial += QStringView(text).sliced(start, i - start);
        lines.append(std::exchange(partial, QString()));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    partial += QStringView(text).sliced(start);
    return lines;
}

struct PartCosts {
    double splitOld, splitNow, sanitizeOld, sanitizeNow, watchdogOld, watchdogNow;
};

PartCosts measureParts(const QByteArray &output, int lines) {
    PartCosts costs{};
    QStringList split;
    costs.splitOld = bestOf3([&] {
        return cpuMs([&] {
            QStringDecoder decoder("UTF-8");
            QString partial;
            split.clear();
            for (qsizetype at = 0; at < output.size(); at += readSize)
                split += splitTheOldWay(
                    decoder, partial,
                    QByteArrayView(output).sliced(at, std::min(readSize, output.size() - at)));
        });
    });
    costs.splitNow = bestOf3([&] {
        return cpuMs([&] {
            LineSplitter splitter("UTF-8");
            split.clear();
            for (qsizetype at = 0; at < output.size(); at += readSize)
                split += splitter.feed(
                    QByteArrayView(output).sliced(at, std::min(readSize, output.size() - at)));
            split += splitter.finish();
        });
    });
    if (split.size() != lines) {
        std::fprintf(stderr, "the splitter gave %lld lines, not %d\n",
                     static_cast<long long>(split.size()), lines);
        std::exit(1);
    }
    qsizetype kept = 0;
    costs.sanitizeOld = bestOf3([&] {
        return cpuMs([&] {
            // The same scan, then the copy every clean line used to get.
            for (const QString &line : std::as_const(split)) {
                const bool clean = std::none_of(line.cbegin(), line.cend(), [](QChar c) {
                    return c == u'\u00FF' || (c.unicode() < 0x20 && c != u'\t');
                });
                kept += clean ? trimWhiteSpaceEnd(line).size() : 0;
            }
        });
    });
    costs.sanitizeNow = bestOf3([&] {
        return cpuMs([&] {
            for (const QString &line : std::as_const(split))
                kept += sanitizeProcessLine(line).size();
        });
    });
    QtHostOperations host;
    costs.watchdogOld = bestOf3([&] {
        return cpuMs([&] {
            std::shared_ptr<TimerHandle> timer;
            for (int i = 0; i < lines; ++i) {
                if (timer)
                    timer->cancel();
                timer = host.startTimer(std::chrono::seconds(180), [] {});
            }
            timer->cancel();
        });
    });
    costs.watchdogNow = bestOf3([&] {
        return cpuMs([&] {
            std::chrono::milliseconds last{0};
            for (int i = 0; i < lines; ++i)
                last = std::max(last, host.monotonicClock()); // what a line costs the watchdog now
            kept += last.count() > 0;
        });
    });
    if (kept == 0)
        std::printf(" ");
    return costs;
}

void report(int lines) {
    const QByteArray output = scriptOutput(lines);
    const PartCosts parts = measureParts(output, lines);
    const double whole = measureWholePath(output, lines);
    const auto perLine = [lines](double ms) { return ms * 1e6 / lines; };
    std::printf("%d lines (%.1f MB), processor time:\n", lines, output.size() / 1e6);
    std::printf("  bytes to published states: %8.1f ms  (%6.0f ns per line)\n", whole,
                perLine(whole));
    std::printf("  per line, before -> now:\n");
    std::printf("    splitter               %6.0f -> %6.0f ns\n", perLine(parts.splitOld),
                perLine(parts.splitNow));
    std::printf("    sanitizeProcessLine    %6.0f -> %6.0f ns\n", perLine(parts.sanitizeOld),
                perLine(parts.sanitizeNow));
    std::printf("    watchdog               %6.0f -> %6.0f ns\n", perLine(parts.watchdogOld),
                perLine(parts.watchdogNow));
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Other sizes can be given for a closer look: bench_controller 50000 400000
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(std::atoi(argv[i]));
    if (sizes.isEmpty())
        sizes = {100000, 200000};
    for (const int lines : std::as_const(sizes))
        report(lines);
    if (argc == 1) {
        const double small = measureWholePath(scriptOutput(100000), 100000);
        const double large = measureWholePath(scriptOutput(200000), 200000);
        std::printf("ratio 200k/100k, whole path: %.2f (linear is 2.0)\n", large / small);
    }
    return 0;
}
