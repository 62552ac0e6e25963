// FinishScreen: the outcome — congratulations and Finish, or the error, the service log's path,
// Back and Close.
#pragma once

#include "core/theme/app_theme.h"

#include <QTextEdit>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace orvak {

class AppRouter;
class InstallState;
class OrvakIcon;
class ProviderContainer;

// The error message: wrapped at a word, or anywhere in a word wider than the column; selectable
// and copyable with mouse and keyboard, without a caret; as tall as its lines, scrolling when the
// column has less room.
class MessageText : public QTextEdit {
    Q_OBJECT
public:
    explicit MessageText(const TextStyle &style, QWidget *parent = nullptr);
    void setMessage(const QString &text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    TextStyle m_style;
};

class FinishScreen : public QWidget {
    Q_OBJECT
public:
    FinishScreen(ProviderContainer &container, AppRouter &router, QWidget *parent = nullptr);

    bool succeeded() const { return m_succeeded; }
    OrvakIcon *statusIcon() const { return m_icon; }
    QLabel *heading() const { return m_heading; }
    QLabel *successText() const { return m_successText; }
    MessageText *errorText() const { return m_error; }
    // After a failed upgrade: where the PC stands; hidden otherwise.
    QLabel *rollbackText() const { return m_rollbackText; }
    // The column of icon, heading and texts; its accessible name and description tell the outcome.
    QWidget *outcome() const { return m_outcome; }
    QWidget *failureDetails() const { return m_failure; }
    QLabel *logNote() const { return m_logNote; }
    QLineEdit *logPath() const { return m_logPath; }
    QAbstractButton *backButton() const { return m_back; }
    QAbstractButton *primaryButton() const { return m_primary; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showState(const InstallState &state);

    bool m_succeeded = false;
    OrvakIcon *m_icon;
    QLabel *m_heading;
    QLabel *m_successText;
    QWidget *m_outcome;
    QWidget *m_failure;
    MessageText *m_error;
    QWidget *m_rollbackGap;
    QLabel *m_rollbackText;
    TextStyle m_rollbackStyle;
    QLabel *m_logNote;
    QLineEdit *m_logPath;
    QAbstractButton *m_back;
    QAbstractButton *m_primary;
    TextStyle m_headingStyle;
};

} // namespace orvak
