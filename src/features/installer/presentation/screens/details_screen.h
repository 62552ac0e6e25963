// DetailsScreen: the PBX domain and tunnel auth key, checked on every change; Next starts the
// installation.
#pragma once

#include "core/theme/app_theme.h"
#include "features/installer/presentation/widgets/validated_field.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QToolButton;

namespace orvak {

class AppRouter;
class ProviderContainer;

class DetailsScreen : public QWidget {
    Q_OBJECT
public:
    DetailsScreen(ProviderContainer &container, AppRouter &router, QWidget *parent = nullptr);

    ValidatedField *domainField() const { return m_domain; }
    ValidatedField *keyField() const { return m_key; }
    QLabel *domainMessage() const { return m_domainMessage; }
    QLabel *keyMessage() const { return m_keyMessage; }
    QToolButton *eyeButton() const { return m_eye; }
    QAbstractButton *backButton() const { return m_back; }
    QAbstractButton *nextButton() const { return m_next; }
    QAbstractButton *cancelButton() const { return m_cancel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Re-evaluates the messages of the fields the user has changed and the Next state.
    void refresh();
    void toggleKeyVisibility();
    void showKeyVisibility();
    void placeEyeButton();
    void startInstall();

    ProviderContainer &m_container;
    AppRouter &m_router;
    ValidatedField *m_domain;
    ValidatedField *m_key;
    QLabel *m_domainMessage;
    QLabel *m_keyMessage;
    QToolButton *m_eye;
    QAbstractButton *m_back;
    QAbstractButton *m_next;
    QAbstractButton *m_cancel;
    bool m_domainEdited = false;
    bool m_keyEdited = false;
    bool m_obscureKey = true;
    TextStyle m_messageStyle;
};

} // namespace orvak
