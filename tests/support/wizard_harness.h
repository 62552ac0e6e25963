// For screen tests: a scripted install service, and a window whose router has the wizard's routes
// over a fake host and that service.
#pragma once

#include "app.h"
#include "core/async/completion.h"
#include "core/router/app_router.h"
#include "core/state/provider_container.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "startup/wizard_run.h"
#include "support/fake_host.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>

namespace orvak::testing {

// Stages at once (or when `stagingGate` is set, once it is), or fails with `stagingError`; each run
// gets a fresh event stream that the test writes.
class FakeInstallService : public InstallService {
public:
    FakeInstallService() = default;

    QCoro::Task<> stagePayload() override {
        ++stagings;
        if (stagingGate)
            co_await stagingGate->wait();
        if (stagingError)
            throw FileSystemError(*stagingError, QStringLiteral("C:\\OrvakProxy\\sipproxy.exe"));
    }

    InstallEventStream run(const InstallConfig &config) override {
        configs.append(config);
        stream = std::make_shared<Channel<InstallEvent>>();
        return stream;
    }

    // Lets an installation the test left half-way run to its end without another event, so the
    // controller's coroutine completes and frees its frame. True when something was released.
    bool releasePending() {
        if (stagingGate && !stagingGate->isSet()) {
            stagingGate->set(true);
            return true;
        }
        if (stream && !stream->isClosed()) {
            stream->close();
            return true;
        }
        return false;
    }

    void line(const QString &text) { stream->push(InstallOutputLine{text}); }
    void finish(int exitCode) {
        stream->push(InstallFinished{exitCode});
        stream->close();
    }

    QList<InstallConfig> configs;
    InstallEventStream stream;
    int stagings = 0;
    std::optional<QString> stagingError;
    std::shared_ptr<Completion<bool>> stagingGate;
};

struct WizardHarness {
    WizardHarness() {
        container.overrideWith<HostOperations>(hostOperationsProvider, host);
        container.overrideWith<InstallService>(installServiceProvider, service);
        installWindowFinish(container, host);
        window.resize(760, 540);
        router = new AppRouter(container, &window);
        registerRoutes(*router);
    }
    ~WizardHarness() {
        // The controller may be waiting for its next turn of the event loop; opening the gate may
        // start a run whose stream then needs closing in turn.
        do
            QCoreApplication::sendPostedEvents();
        while (service->releasePending());
        // Pages replaced by the router are deleted later; let them go while the container lives.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename Screen> Screen *go(const QString &path) {
        router->go(path);
        return qobject_cast<Screen *>(router->currentPage());
    }
    std::shared_ptr<InstallerNotifier> notifier() { return container.read(installerProvider); }
    const InstallState &state() { return notifier()->state(); }
    QString path() const { return router->currentPath(); }

    ProviderContainer container;
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<FakeInstallService> service = std::make_shared<FakeInstallService>();
    QWidget window;
    AppRouter *router;
};

// Ends a run the test started and left open, so that nothing of it outlives the test.
inline void endOpenRun(WizardHarness &wizard) {
    if (wizard.state().phase() == InstallPhase::idle || wizard.state().isTerminal())
        return;
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::running);
    wizard.service->finish(1);
    QTRY_VERIFY(wizard.state().isTerminal());
}

} // namespace orvak::testing
