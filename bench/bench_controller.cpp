// Output lines through the installer controller: 100,000 and 200,000 lines, each published as a
// new state to a watcher. Appending must not copy the log, so the time grows linearly.
// On glibc, heap trimming between rounds can make one figure jump (the page faults count as
// processor time); GLIBC_TUNABLES=glibc.malloc.trim_threshold=4000000000 steadies them.
#include "features/installer/presentation/providers/installer_provider.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace orvak;

namespace {

QString outputLine(int index) {
    return index % 4 == 0 ? QStringLiteral("[INFO] Step %1 of the installation").arg(index)
                          : QStringLiteral("  detail line %1 written by the script").arg(index);
}

// Stages at once; the script writes `lines` lines, in batches from the event loop when
// `batch` is set (the controller then waits between batches), else all before the controller
// takes the first.
class LineService : public InstallService {
public:
    LineService(int lines, int batch) : m_lines(lines), m_batch(batch) {}

    QCoro::Task<> stagePayload() override { co_return; }

    InstallEventStream run(const InstallConfig &) override {
        m_stream = std::make_shared<Channel<InstallEvent>>();
        m_next = 0;
        if (m_batch == 0)
            pushUpTo(m_lines);
        else
            QMetaObject::invokeMethod(
                &m_context, [this] { pushBatch(); }, Qt::QueuedConnection);
        return m_stream;
    }

private:
    void pushBatch() {
        pushUpTo(std::min(m_lines, m_next + m_batch));
        if (!m_stream->isClosed())
            QMetaObject::invokeMethod(
                &m_context, [this] { pushBatch(); }, Qt::QueuedConnection);
    }

    void pushUpTo(int end) {
        for (; m_next < end; ++m_next)
            m_stream->push(InstallOutputLine{outputLine(m_next)});
        if (m_next == m_lines) {
            m_stream->push(InstallFinished{0});
            m_stream->close();
        }
    }

    int m_lines;
    int m_batch;
    int m_next = 0;
    InstallEventStream m_stream;
    QObject m_context;
};

// Processor milliseconds for one whole installation of `lines` lines, the best of three.
double measure(int lines, int batch) {
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        ProviderContainer container;
        container.overrideWith<InstallService>(installServiceProvider,
                                               std::make_shared<LineService>(lines, batch));
        const auto notifier = container.read(installerProvider);
        QObject screen;
        qsizetype seen = 0;
        notifier->watch(&screen, [&seen](const InstallState &state) { seen = state.log().size(); });

        const std::clock_t cpuStart = std::clock();
        auto task = notifier->start(
            InstallConfig(QStringLiteral("acme.orvak.cloud"), QStringLiteral("0123456789")));
        QCoro::waitFor(task);
        // Processor time, so that other work on a busy machine does not count.
        const double elapsed =
            static_cast<double>(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
        if (notifier->state().phase() != InstallPhase::success || seen != lines) {
            std::fprintf(stderr, "run did not end in success with %d lines\n", lines);
            std::exit(1);
        }
        best = std::min(best, elapsed);
    }
    return best;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Other sizes can be given for a closer look: bench_controller 50000 400000
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            const int lines = std::atoi(argv[i]);
            std::printf("%7d lines: %8.1f ms queued, %8.1f ms in batches\n", lines,
                        measure(lines, 0), measure(lines, 500));
        }
        return 0;
    }
    struct Mode {
        const char *name;
        int batch;
    };
    for (const Mode mode :
         {Mode{"queued before the controller reads", 0}, Mode{"arriving in batches of 500", 500}}) {
        const double small = measure(100000, mode.batch);
        const double large = measure(200000, mode.batch);
        std::printf("%s (processor time):\n  100,000 lines: %8.1f ms\n  200,000 lines: %8.1f ms\n"
                    "  ratio 200k/100k: %.2f (linear is 2.0)\n",
                    mode.name, small, large, large / small);
    }
    return 0;
}
