// Start to first frame: the wizard (the program's own start sequence, elevated, welcome page)
// against a bare 760 x 540 Qt window. Each start is a fresh child process; the two sides run
// interleaved, the order rotated every round, after one warm-up round that is not counted. Printed
// per side: median, minimum, maximum and quartiles of the wall time from the process's start to
// its first painted frame and of its processor time by then; then the ratio of the medians and the
// median of the per-round ratios. Target: the wizard at most 1.3x the bare window, also at a
// device pixel ratio of 2. Run under a display: xvfb-run -a build/bench/bench_startup [rounds].
#include "app.h"
#include "features/installer/data/host/qt_host_operations.h"
#include "first_frame.h"
#include "startup/wizard_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace orvak;

namespace {

constexpr double target = 1.3;

struct Start {
    double wallMs = 0;
    double cpuMs = 0;
};

// A stand-in `net` that reports administrator rights, as on an elevated start.
bool writeElevatedNet(const QString &folder) {
    QFile net(QDir(folder).filePath(QStringLiteral("net")));
    if (!net.open(QIODevice::WriteOnly) || net.write("#!/bin/sh\nexit 0\n") < 0)
        return false;
    net.close();
    return net.setPermissions(net.permissions() | QFileDevice::ExeOwner);
}

std::optional<Start> startOnce(const QString &program, const QStringList &arguments,
                               const QProcessEnvironment &environment) {
    QProcess child;
    QProcessEnvironment env = environment;
    env.insert(QStringLiteral("ORVAK_BENCH_START_NS"),
               QString::number(qint64(bench::monotonicMs(bench::originClock) * 1e6)));
    child.setProcessEnvironment(env);
    child.start(program, arguments);
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     child.readAllStandardError().constData());
        return std::nullopt;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        double wall = 0, cpu = 0;
        if (std::sscanf(line.constData(), "first-frame %lf %lf", &wall, &cpu) == 2)
            return Start{wall, cpu};
    }
    std::fprintf(stderr, "%s reported no frame\n", qPrintable(program));
    return std::nullopt;
}

double quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double position = q * double(values.size() - 1);
    const auto below = std::size_t(position);
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (position - double(below));
}

void printSide(const char *name, const std::vector<Start> &starts) {
    std::vector<double> wall, cpu;
    for (const Start &s : starts) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
    }
    std::printf("  %-12s wall median %6.1f ms (min %6.1f, q1 %6.1f, q3 %6.1f, max %6.1f)"
                "   cpu median %6.1f ms (min %6.1f, max %6.1f)\n",
                name, quantile(wall, 0.5), quantile(wall, 0), quantile(wall, 0.25),
                quantile(wall, 0.75), quantile(wall, 1), quantile(cpu, 0.5), quantile(cpu, 0),
                quantile(cpu, 1));
}

// Runs the rounds at one device pixel ratio; true when the wizard meets the target.
bool compare(int rounds, const QString &scale, const QString &self, const QString &binFolder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), binFolder + QStringLiteral(":/usr/bin:/bin"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the display's own platform, as users get

    std::vector<Start> wizard, bare;
    std::vector<double> ratios;
    for (int round = -1; round < rounds; ++round) {
        const bool wizardFirst = round % 2 == 0;
        std::optional<Start> w, b;
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == wizardFirst)
                w = startOnce(self, {QStringLiteral("--wizard")}, env);
            else
                b = startOnce(QStringLiteral(ORVAK_BARE_WINDOW), {}, env);
        }
        if (!w || !b)
            return false;
        if (round < 0)
            continue; // warm-up: file cache, font cache
        wizard.push_back(*w);
        bare.push_back(*b);
        ratios.push_back(w->wallMs / b->wallMs);
    }

    std::vector<double> wizardWall, bareWall;
    for (std::size_t i = 0; i < wizard.size(); ++i) {
        wizardWall.push_back(wizard[i].wallMs);
        bareWall.push_back(bare[i].wallMs);
    }
    const double ratio = quantile(wizardWall, 0.5) / quantile(bareWall, 0.5);
    std::printf("device pixel ratio %s, %d rounds\n", qPrintable(scale), rounds);
    printSide("bare window", bare);
    printSide("wizard", wizard);
    std::printf("  wizard / bare: %.2fx (medians); per round median %.2fx (min %.2f, q1 %.2f, q3 "
                "%.2f, max %.2f); target <= %.1fx: %s\n\n",
                ratio, quantile(ratios, 0.5), quantile(ratios, 0), quantile(ratios, 0.25),
                quantile(ratios, 0.75), quantile(ratios, 1), target,
                ratio <= target ? "met" : "MISSED");
    return ratio <= target;
}

int runWizard(int argc, char *argv[]) {
    QApplication app(argc, argv);
    bench::reportFirstFrame(app);
    StartupOptions options;
    options.preloadBranding = true;
    Startup startup(
        std::make_shared<QtHostOperations>(),
        [](ProviderContainer &container) -> std::unique_ptr<QWidget> {
            return std::make_unique<OrvakInstallerApp>(container);
        },
        options);
    startup.run();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc > 1 && std::strcmp(argv[1], "--wizard") == 0)
        return runWizard(argc, argv);

    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "Needs a display: xvfb-run -a %s [rounds]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QTemporaryDir bin;
    if (!bin.isValid() || !writeElevatedNet(bin.path()))
        return 2;
    const QString self = QCoreApplication::applicationFilePath();
    bool met = true;
    for (const char *scale : {"1", "2"})
        met = compare(rounds, QString::fromLatin1(scale), self, bin.path()) && met;
    return met ? 0 : 1;
}
