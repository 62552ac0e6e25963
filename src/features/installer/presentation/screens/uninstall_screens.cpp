#include "features/installer/presentation/screens/uninstall_screens.h"

#include "core/router/app_router.h"
#include "core/state/provider_container.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/providers/run_finish.h"
#include "features/installer/presentation/providers/uninstall_provider.h"
#include "features/installer/presentation/screens/finish_screen.h"
#include "features/installer/presentation/screens/progress_screen.h"
#include "features/installer/presentation/widgets/accessibility.h"
#include "features/installer/presentation/widgets/log_view/log_view.h"
#include "features/installer/presentation/widgets/orvak_icon.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"

#include <QAbstractButton>
#include <QAccessibleEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace orvak {

UninstallProgressScreen::UninstallProgressScreen(ProviderContainer &container, AppRouter &router,
                                                 QWidget *parent)
    : QWidget(parent), m_router(router) {
    setObjectName(u"uninstallProgressScreen"_s);
    const OrvakTheme theme = OrvakTheme::build();

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_status = new StatusLine;
    m_status->setObjectName(u"statusText"_s);
    applyTextStyle(m_status, theme.bodyMedium);
    column->addWidget(m_status);
    column->addSpacing(8);
    m_bar = new InstallProgressBar;
    // The shared bar names itself "Installation progress" in its constructor, so the name is
    // replaced here for screen readers.
    m_bar->setAccessibleName(u"Removal progress"_s);
    column->addWidget(m_bar);
    column->addSpacing(16);
    m_log = new LogView;
    column->addWidget(m_log, 1);

    // Cancel is there, never enabled: a removal stopped half-way would leave a broken service.
    auto *cancel = makeSecondaryButton(u"&Cancel"_s);
    cancel->setObjectName(u"cancelButton"_s);
    cancel->setEnabled(false);
    auto *scaffold = new WizardScaffold(
        u"Removing Orvak Proxy\u2026"_s,
        u"Please wait while Setup removes Orvak Proxy from your computer."_s, body, {cancel});
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(scaffold);
    bindPageKeys(this, nullptr, cancel);
    // The bar takes the focus because the page's only button is disabled and cannot hold it.
    focusWhenShown(this, m_bar);

    const std::shared_ptr<UninstallNotifier> notifier = container.read(uninstallProvider);
    // Fills the page from the present state, so that it does not stay blank until the next change.
    showState(notifier->state());
    // Each state passed in is drawn at once; there is no frame limit here like the one in
    // ProgressScreen.
    notifier->watch(this, [this](const InstallState &state) { showState(state); });
    // Acts only on the step into a terminal state: a terminal state that follows another one is
    // ignored, so one ending starts one timer. A null previous counts as not terminal.
    notifier->listen(this, [this](const InstallState *previous, const InstallState &current) {
        if (!current.isTerminal() || (previous && previous->isTerminal()))
            return;
        // A moment to read the last line, as the install's progress page gives.
        QTimer::singleShot(current.phase() == InstallPhase::success ? 1000 : 0, this, [this] {
            // The page is the timer's context object, so nothing runs once it is destroyed; this
            // check covers a page that still exists but is no longer the current one. A failure
            // waits 0 ms, which still means the next event-loop turn and not a direct call.
            if (m_router.currentPage() == this)
                m_router.go(u"/finish"_s);
        });
    });
}

// Safe to repeat with equal values: setStatus returns early on unchanged text, and setFraction
// clamps to 0.0 to 1.0 before rounding to the bar's 1000 steps, so 0.4567 becomes 457.
void UninstallProgressScreen::showState(const InstallState &state) {
    m_status->setStatus(state.statusText());
    m_bar->setFraction(state.progress());
    m_log->setLines(state.log());
}

UninstallFinishScreen::UninstallFinishScreen(ProviderContainer &container, AppRouter &router,
                                             QWidget *parent)
    : QWidget(parent) {
    Q_UNUSED(router);
    setObjectName(u"uninstallFinishScreen"_s);
    const OrvakTheme theme = OrvakTheme::build();
    const TextStyle secondary =
        theme.bodyMedium.withColor(QColor::fromRgba(OrvakColors::textSecondary));

    const std::shared_ptr<UninstallNotifier> notifier = container.read(uninstallProvider);
    const std::optional<UninstallOutcome> &outcome = notifier->outcome();
    const auto result = outcome ? outcome->result : UninstallOutcome::Result::failed;
    const bool succeeded = result != UninstallOutcome::Result::failed;

    m_icon =
        new OrvakIcon(succeeded ? OrvakIcons::checkCircle : OrvakIcons::errorCircle,
                      QColor::fromRgba(succeeded ? OrvakColors::success : OrvakColors::error), 56);
    m_icon->setObjectName(u"statusIcon"_s);
    m_icon->setAccessibleName(succeeded ? u"Succeeded"_s : u"Failed"_s);
    m_heading = new QLabel;
    m_heading->setObjectName(u"heading"_s);
    m_detail = new QLabel;
    m_detail->setObjectName(u"detailText"_s);
    m_detail->setWordWrap(true);
    m_error = new MessageText(theme.bodyMedium.withColor(QColor::fromRgba(OrvakColors::error)));
    m_error->setObjectName(u"errorText"_s);

    QString heading;
    QString detail;
    switch (result) {
    case UninstallOutcome::Result::removed:
        heading = u"Orvak Proxy was removed"_s;
        detail = u"Setup has removed Orvak Proxy from your computer: the service, the folder "
                 u"C:\\OrvakProxy with its settings, and its entry in Apps & features.\n\nClick "
                 u"Finish to exit Setup."_s;
        break;
    case UninstallOutcome::Result::notInstalled:
        heading = u"Orvak Proxy is not installed"_s;
        detail = u"There was nothing to remove.\n\nClick Finish to exit Setup."_s;
        break;
    case UninstallOutcome::Result::failed:
        heading = u"Orvak Proxy was not removed completely"_s;
        detail = u"Orvak Proxy stays in Apps & features: run the uninstall again from there once "
                 u"this is resolved, or after a restart."_s;
        m_error->setMessage(outcome ? outcome->message : u"An unknown error occurred."_s);
        break;
    }
    setStyledText(m_heading, heading, theme.headline);
    setStyledText(m_detail, detail, secondary);
    m_error->setVisible(!succeeded);

    m_outcome = new QWidget;
    m_outcome->setObjectName(u"finishText"_s);
    auto *column = new QVBoxLayout(m_outcome);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(m_icon);
    column->addSpacing(18);
    column->addWidget(m_heading);
    column->addSpacing(12);
    column->addWidget(m_error);
    if (!succeeded)
        column->addSpacing(16);
    column->addWidget(m_detail);
    column->addStretch(1);
    m_outcome->setAccessibleName(m_heading->accessibleName());
    m_outcome->setAccessibleDescription(succeeded ? m_detail->accessibleName()
                                                  : m_error->toPlainText());

    auto *content = new QWidget;
    auto *row = new QVBoxLayout(content);
    row->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    row->addWidget(m_outcome, 1);

    m_primary = makePrimaryButton(succeeded ? u"&Finish"_s : u"&Close"_s);
    m_primary->setObjectName(u"primaryButton"_s);
    m_primary->setAccessibleName(withoutMnemonic(m_primary->text()));
    layOutBackdropPage(this, content, {m_primary});
    connect(m_primary, &QAbstractButton::clicked, this, [&container, succeeded] {
        finishRun(container, succeeded ? FailureKind::none : FailureKind::removalIncomplete);
    });
    bindPageKeys(this, m_primary, nullptr);
    focusWhenShown(this, m_primary);
}

// The focus goes to the button, so the outcome would not be read out by itself. The alert is
// raised on the group that carries the name and description, each time the page is shown.
void UninstallFinishScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    QAccessibleEvent alert(m_outcome, QAccessible::Alert);
    notifyAccessibility(alert);
}

} // namespace orvak
