// WelcomeScreen: the first page — wordmark, tagline, heading, explanation and the product diagram.
#pragma once

#include <QWidget>

class QAbstractButton;

namespace orvak {

class AppRouter;
class ProviderContainer;

class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    WelcomeScreen(ProviderContainer &container, AppRouter &router, QWidget *parent = nullptr);

    QAbstractButton *installButton() const { return m_install; }
    QAbstractButton *cancelButton() const { return m_cancel; }

private:
    QAbstractButton *m_install;
    QAbstractButton *m_cancel;
};

} // namespace orvak
