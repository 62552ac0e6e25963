#include "features/installer/presentation/widgets/another_setup_dialog.h"

#include "core/theme/app_theme.h"
#include "core/window/window_preparation.h"
#include "features/installer/presentation/widgets/accessibility.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"

#include <QAbstractButton>
#include <QAccessibleEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

const QString heading = u"Orvak Proxy Setup is already running"_s;

} // namespace

AnotherSetupDialog::AnotherSetupDialog(const QString &message, QWidget *parent) : QDialog(parent) {
    // No wizard page was built in this run: the dialog brings the theme and the title itself.
    prepareRootView(*this);
    setAccessibleName(heading);
    setAccessibleDescription(message);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const OrvakTheme theme = OrvakTheme::build();

    m_message = new QLabel;
    m_message->setObjectName(u"messageText"_s);
    setStyledText(m_message, message, theme.bodyMedium);
    m_message->setFixedWidth(dialogWidth - 2 * WizardScaffold::bodyMargin);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_message);

    m_ok = makePrimaryButton(u"OK"_s);
    m_ok->setObjectName(u"okButton"_s);
    if (auto *push = qobject_cast<QPushButton *>(m_ok))
        push->setDefault(true);
    connect(m_ok, &QAbstractButton::clicked, this, &QDialog::accept);
    auto *scaffold = new WizardScaffold(heading, u"Only one setup can run on this PC at a time."_s,
                                        body, {m_ok});
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(scaffold);
    page->setSizeConstraint(QLayout::SetFixedSize);
    // Enter and Esc both close it, as OK does; the focus starts on OK.
    bindPageKeys(this, m_ok, m_ok);
    focusWhenShown(this, m_ok);
}

void AnotherSetupDialog::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    QAccessibleEvent alert(this, QAccessible::Alert);
    notifyAccessibility(alert);
}

} // namespace orvak
