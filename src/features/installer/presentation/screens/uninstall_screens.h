// The uninstall's two pages, in the wizard's frame: the removal shown live (status, bar, log),
// then its outcome.
#pragma once

#include "core/theme/app_theme.h"

#include <QWidget>

class QAbstractButton;
class QLabel;

namespace orvak {

class AppRouter;
class InstallProgressBar;
class InstallState;
class LogView;
class MessageText;
class OrvakIcon;
class ProviderContainer;
class StatusLine;

// The first page of the uninstall in the wizard's look: what will be removed, Remove or Cancel.
// Nothing is changed until Remove is pressed.
class UninstallConfirmScreen : public QWidget {
    Q_OBJECT
public:
    UninstallConfirmScreen(ProviderContainer &container, AppRouter &router,
                           QWidget *parent = nullptr);

    QLabel *detailText() const { return m_detail; }
    QAbstractButton *removeButton() const { return m_remove; }
    QAbstractButton *cancelButton() const { return m_cancel; }

private:
    QLabel *m_detail;
    QAbstractButton *m_remove;
    QAbstractButton *m_cancel;
};

// Needs no calls after construction: it follows the notifier and leaves by itself when the removal
// ends.
class UninstallProgressScreen : public QWidget {
    Q_OBJECT
public:
    UninstallProgressScreen(ProviderContainer &container, AppRouter &router,
                            QWidget *parent = nullptr);

    StatusLine *statusLabel() const { return m_status; }
    InstallProgressBar *progressBar() const { return m_bar; }
    LogView *logView() const { return m_log; }

private:
    void showState(const InstallState &state);

    // Used when the delayed move to the finish page fires, so the router must outlive this page.
    AppRouter &m_router;
    StatusLine *m_status;
    InstallProgressBar *m_bar;
    LogView *m_log;
};

// A snapshot of the outcome at construction; later changes in the notifier are not followed.
class UninstallFinishScreen : public QWidget {
    Q_OBJECT
public:
    UninstallFinishScreen(ProviderContainer &container, AppRouter &router,
                          QWidget *parent = nullptr);

    QLabel *heading() const { return m_heading; }
    QLabel *detailText() const { return m_detail; }
    MessageText *errorText() const { return m_error; }
    QAbstractButton *primaryButton() const { return m_primary; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    OrvakIcon *m_icon;
    QLabel *m_heading;
    QLabel *m_detail;
    // Built for every result and hidden unless the removal failed, so errorText() is not null
    // after a success either.
    MessageText *m_error;
    // Groups the icon and texts; the alert from showEvent is raised on it.
    QWidget *m_outcome;
    QAbstractButton *m_primary;
};

} // namespace orvak
