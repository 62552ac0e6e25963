// ProgressScreen: a running installation shown live — status, progress bar and colour-coded log;
// it moves on to the finish screen by itself when the installation ends.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include "features/installer/domain/install_state.h"

#include <chrono>
#include <optional>

class QAbstractButton;

namespace orvak {

class AppRouter;
class LogView;
class ProviderContainer;

// A 22-px rounded bar: `success` fill over a `panel` track.
class InstallProgressBar : public QProgressBar {
    Q_OBJECT
public:
    static constexpr int steps = 1000;
    explicit InstallProgressBar(QWidget *parent = nullptr);
    // The fraction 0.0 to 1.0.
    void setFraction(double fraction);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One line of status text, cut with "…" where it is wider than the line; assistive technology
// gets the whole text, and hears each new one.
class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget *parent = nullptr);
    void setStatus(const QString &text);
    // The text as drawn at the current width.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class ProgressScreen : public QWidget {
    Q_OBJECT
public:
    ProgressScreen(ProviderContainer &container, AppRouter &router, QWidget *parent = nullptr);

    // How long a successful installation stays in view before the finish screen; 2 s in the
    // product, shorter in tests.
    static std::chrono::milliseconds successPause();
    static void setSuccessPause(std::chrono::milliseconds pause);

    StatusLine *statusLabel() const { return m_status; }
    InstallProgressBar *progressBar() const { return m_bar; }
    LogView *logView() const { return m_log; }
    QAbstractButton *cancelButton() const { return m_cancel; }

private:
    void showState(const InstallState &state);
    void onReplaced(const InstallState *previous, const InstallState &current);
    void leaveIfShown();

    AppRouter &m_router;
    StatusLine *m_status;
    InstallProgressBar *m_bar;
    LogView *m_log;
    QAbstractButton *m_cancel;
    std::optional<InstallState> m_latest; // replaced since the last drawing
    QTimer m_showTimer;
    QElapsedTimer m_lastShown;
    static constexpr qint64 frameInterval = 16; // ms
};

} // namespace orvak
