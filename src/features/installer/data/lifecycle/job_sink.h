// How a job (the install, the uninstall) tells whoever shows it what it does: each step as it
// begins, the lines its step writes, and how it ended. A job never knows who that is: the
// wizard's pages and the unattended run's standard error take the same reports.
#pragma once

#include "features/installer/domain/install_state.h"
#include "features/installer/domain/outcome.h"

#include <QString>

#include <functional>
#include <optional>

namespace orvak {

struct JobStep {
    QString status;                             // the step's status line ("Copying files…")
    InstallPhase phase = InstallPhase::running; // the install's phase it begins
};

struct JobEnd {
    RunOutcome outcome;                // nothing failed, or what failed and its message
    std::optional<int> scriptExitCode; // the install script's, when it ended by itself
    bool nothingToDo = false;          // it found nothing to do (the uninstall: nothing installed)
};

class JobSink {
public:
    virtual ~JobSink() = default;
    virtual void step(const JobStep &step) = 0;
    // A line of the step's output (the install script's), classified once; most jobs write none.
    virtual void output(InstallLogLine line) { Q_UNUSED(line); }
    virtual void finished(const JobEnd &end) = 0;
};

// A sink made of functions, for a front that only wants some of the reports.
class FunctionSink final : public JobSink {
public:
    std::function<void(const JobStep &)> onStep;
    std::function<void(const InstallLogLine &)> onOutput;
    std::function<void(const JobEnd &)> onFinished;

    void step(const JobStep &step) override {
        if (onStep)
            onStep(step);
    }
    void output(InstallLogLine line) override {
        if (onOutput)
            onOutput(line);
    }
    void finished(const JobEnd &end) override {
        if (onFinished)
            onFinished(end);
    }
};

} // namespace orvak
