// FinishScreen: the outcome — congratulations and Finish, or the error, the service log's path,
// Back and Close.
#pragma once

#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace orvak {

class AppRouter;
class InstallState;
class OrvakIcon;
class ProviderContainer;

class FinishScreen : public QWidget {
    Q_OBJECT
public:
    FinishScreen(ProviderContainer &container, AppRouter &router, QWidget *parent = nullptr);

    bool succeeded() const { return m_succeeded; }
    OrvakIcon *statusIcon() const { return m_icon; }
    QLabel *heading() const { return m_heading; }
    QLabel *successText() const { return m_successText; }
    QLabel *errorText() const { return m_error; }
    QLabel *logNote() const { return m_logNote; }
    QLineEdit *logPath() const { return m_logPath; }
    QAbstractButton *backButton() const { return m_back; }
    QAbstractButton *primaryButton() const { return m_primary; }

private:
    void showState(const InstallState &state);

    bool m_succeeded = false;
    OrvakIcon *m_icon;
    QLabel *m_heading;
    QLabel *m_successText;
    QLabel *m_error;
    QLabel *m_logNote;
    QLineEdit *m_logPath;
    QAbstractButton *m_back;
    QAbstractButton *m_primary;
};

} // namespace orvak
