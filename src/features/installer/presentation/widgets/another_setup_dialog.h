// AnotherSetupDialog: what a second wizard shows when another setup is running, in the wizard's
// look (header band, backdrop, footer bar) and without any code in it.
#pragma once

#include <QDialog>
#include <QString>

class QAbstractButton;
class QLabel;

namespace orvak {

// The only window of its run: closing it, by OK, Enter, Esc or the title bar, ends the run. Its
// accessible name is the heading and its description the message; shown, it alerts a screen
// reader and puts the focus on OK.
class AnotherSetupDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int dialogWidth = 520;

    explicit AnotherSetupDialog(const QString &message, QWidget *parent = nullptr);

    QAbstractButton *okButton() const { return m_ok; }
    QLabel *messageLabel() const { return m_message; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QAbstractButton *m_ok;
    QLabel *m_message;
};

} // namespace orvak
