#include "features/installer/presentation/screens/progress_screen.h"

#include "core/router/app_router.h"
#include "core/state/provider_container.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/widgets/accessibility.h"
#include "features/installer/presentation/widgets/log_view/log_view.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace orvak {

namespace {

std::chrono::milliseconds s_successPause = std::chrono::seconds(2);

} // namespace

InstallProgressBar::InstallProgressBar(QWidget *parent) : QProgressBar(parent) {
    setObjectName(QStringLiteral("progressBar"));
    setAccessibleName(QStringLiteral("Installation progress"));
    setRange(0, steps);
    setTextVisible(false);
    setFixedHeight(22);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InstallProgressBar::setFraction(double fraction) {
    setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * steps)));
}

void InstallProgressBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    painter.fillPath(shape, QColor::fromRgba(OrvakColors::panel));
    const qreal fraction = qreal(value() - minimum()) / qreal(std::max(1, maximum() - minimum()));
    if (fraction <= 0)
        return;
    // The fill is the track's shape cut at the fraction, so both ends stay round.
    painter.setClipRect(
        QRectF(track.left(), track.top(), track.width() * fraction, track.height()));
    painter.fillPath(shape, QColor::fromRgba(OrvakColors::success));
}

StatusLine::StatusLine(QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // A long status line is cut rather than widening the page.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void StatusLine::setStatus(const QString &text) {
    if (text == this->text())
        return;
    setText(text); // the accessible name follows the whole text, not the cut one
    QAccessibleEvent event(this, QAccessible::NameChanged);
    notifyAccessibility(event);
}

QString StatusLine::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize StatusLine::minimumSizeHint() const {
    return QSize(0, QLabel::minimumSizeHint().height());
}

void StatusLine::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shownText());
}

std::chrono::milliseconds ProgressScreen::successPause() {
    return s_successPause;
}

void ProgressScreen::setSuccessPause(std::chrono::milliseconds pause) {
    s_successPause = pause;
}

ProgressScreen::ProgressScreen(ProviderContainer &container, AppRouter &router, QWidget *parent)
    : QWidget(parent), m_router(router) {
    setObjectName(QStringLiteral("progressScreen"));
    const OrvakTheme theme = OrvakTheme::build();

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("progressBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_status = new StatusLine;
    m_status->setObjectName(QStringLiteral("statusText"));
    applyTextStyle(m_status, theme.bodyMedium);
    column->addWidget(m_status);
    column->addSpacing(8);
    m_bar = new InstallProgressBar;
    column->addWidget(m_bar);
    column->addSpacing(16);
    m_log = new LogView;
    column->addWidget(m_log, 1);

    m_cancel = makeSecondaryButton(QStringLiteral("&Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setEnabled(false);

    auto *scaffold = new WizardScaffold(
        QStringLiteral("Installing"),
        QStringLiteral("Please wait while Setup installs Orvak Proxy on your computer."), body,
        {m_cancel});
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(scaffold);
    bindPageKeys(this, nullptr, m_cancel);
    // Cancel is never enabled here: the bar is what a screen reader should read out on arrival.
    focusWhenShown(this, m_bar);

    std::shared_ptr<InstallerNotifier> notifier = container.read(installerProvider);
    showState(notifier->state());
    // A burst of output replaces the state thousands of times between two frames: the newest
    // state is drawn at most once a frame, and on the next event-loop turn after a quiet spell.
    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, [this] {
        if (m_latest) {
            m_lastShown.start();
            showState(*std::exchange(m_latest, std::nullopt));
        }
    });
    notifier->watch(this, [this](const InstallState &state) {
        const bool queued = m_latest.has_value();
        m_latest = state;
        if (queued)
            return;
        const qint64 since = m_lastShown.isValid() ? m_lastShown.elapsed() : frameInterval;
        m_showTimer.start(int(std::max<qint64>(0, frameInterval - since)));
    });
    notifier->listen(this, [this](const InstallState *previous, const InstallState &current) {
        onReplaced(previous, current);
    });
    // An installation can end before this page is built (staging can fail before its first
    // wait); it moves on as if this page had seen the change, once the page is in place.
    if (notifier->state().isTerminal()) {
        const auto pause = notifier->state().phase() == InstallPhase::success
                               ? s_successPause
                               : std::chrono::milliseconds(0);
        QTimer::singleShot(pause, this, &ProgressScreen::leaveIfShown);
    }
}

void ProgressScreen::showState(const InstallState &state) {
    m_status->setStatus(state.statusText());
    m_bar->setFraction(state.progress());
    m_log->setLines(state.log());
}

void ProgressScreen::onReplaced(const InstallState *previous, const InstallState &current) {
    if (!current.isTerminal() || (previous && previous->isTerminal()))
        return;
    if (current.phase() == InstallPhase::success)
        QTimer::singleShot(s_successPause, this, &ProgressScreen::leaveIfShown);
    else
        leaveIfShown();
}

void ProgressScreen::leaveIfShown() {
    // Runs only while this page exists (the timer dies with it) and is still the router's page.
    if (m_router.currentPage() == this)
        m_router.go(QStringLiteral("/finish"));
}

} // namespace orvak
