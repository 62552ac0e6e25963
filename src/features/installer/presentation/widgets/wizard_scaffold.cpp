/*
 * Builds the page frames from a fixed-height header and footer with the backdrop taking the height
 * between them, and adds the shared key and focus handling. WizardScaffold makes the framed steps,
 * layOutBackdropPage the ones without a header, and both use the same FooterBar. bindPageKeys and
 * focusWhenShown work on a page widget from outside, through shortcuts and an event filter that
 * are children of the page and go away with it.
 */
#include "features/installer/presentation/widgets/wizard_scaffold.h"

#include "core/theme/app_theme.h"
#include "features/installer/presentation/widgets/orvak_backdrop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace orvak {

namespace {

// Header band: title and subtitle on the left, the gradient strip at the right end, a separator
// line along the bottom, under the strip too.
class HeaderBand : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        using namespace OrvakColors;
        QPainter painter(this);
        // The bottom row is kept for the separator, so the strip ends one row above it: at a
        // height of 64 the strip covers rows 0 to 62 and the line is row 63.
        const int lineY = height() - 1;
        painter.fillRect(rect(), QColor::fromRgba(headerBand));
        const QRect strip(width() - WizardScaffold::stripWidth, 0, WizardScaffold::stripWidth,
                          lineY);
        // Pixel centres: the first column is exactly headerBand, the last exactly accent.
        QLinearGradient gradient(strip.left() + 0.5, 0, strip.right() + 0.5, 0);
        gradient.setColorAt(0, QColor::fromRgba(headerBand));
        gradient.setColorAt(1, QColor::fromRgba(accent));
        painter.fillRect(strip, gradient);
        painter.fillRect(QRect(0, lineY, width(), 1), QColor::fromRgba(border));
    }
};

} // namespace

FooterBar::FooterBar(const QList<QAbstractButton *> &actions, QWidget *parent)
    : QWidget(parent), m_actions(actions) {
    setObjectName(QStringLiteral("footerBar"));
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(sideMargin, 0, sideMargin, 0);
    row->setSpacing(buttonGap);
    // The stretch comes before the buttons and takes the spare width, which pushes them to the
    // right end.
    row->addStretch(1);
    // No entry may be null; the buttons are used without a check.
    for (QAbstractButton *button : actions) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
}

void FooterBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(OrvakColors::footerBar));
    painter.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(OrvakColors::border));
}

WizardScaffold::WizardScaffold(const QString &title, const QString &subtitle, QWidget *body,
                               const QList<QAbstractButton *> &actions, QWidget *parent)
    : QWidget(parent), m_body(body) {
    setObjectName(QStringLiteral("wizardScaffold"));
    const OrvakTheme theme = OrvakTheme::build();

    m_header = new HeaderBand(this);
    m_header->setObjectName(QStringLiteral("headerBand"));
    m_header->setFixedHeight(headerHeight);
    m_title = new QLabel(title, m_header);
    m_title->setObjectName(QStringLiteral("scaffoldTitle"));
    m_title->setAccessibleName(title);
    applyTextStyle(m_title, theme.titleMedium);
    m_subtitle = new QLabel(subtitle, m_header);
    m_subtitle->setObjectName(QStringLiteral("scaffoldSubtitle"));
    m_subtitle->setAccessibleName(subtitle);
    applyTextStyle(m_subtitle, theme.bodySmall);
    auto *titles = new QVBoxLayout(m_header);
    // The right margin of 72 + 24 = 96 keeps the titles clear of the gradient strip, and the 1 at
    // the bottom leaves out the separator row, so the stretches centre the text in the space above
    // it.
    titles->setContentsMargins(bodyMargin, 0, stripWidth + bodyMargin, 1);
    titles->setSpacing(0);
    titles->addStretch(1);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    titles->addStretch(1);

    // Created without a parent; the backdrop's layout adopts it below.
    auto *margin = new QWidget;
    margin->setObjectName(QStringLiteral("scaffoldBodyMargin"));
    auto *inner = new QVBoxLayout(margin);
    inner->setContentsMargins(bodyMargin, bodyMargin, bodyMargin, bodyMargin);
    inner->setSpacing(0);
    if (body)
        inner->addWidget(body);
    m_backdrop = new OrvakBackdrop(margin, this);

    m_footer = new FooterBar(actions, this);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_header);
    page->addWidget(m_backdrop, 1);
    page->addWidget(m_footer);
}

// The buttons are held in QPointers because a shortcut can outlive them; a destroyed button then
// reads as null and is skipped.
void bindPageKeys(QWidget *page, QAbstractButton *primary, QAbstractButton *cancel) {
    QPointer<QAbstractButton> primaryButton(primary);
    QPointer<QAbstractButton> cancelButton(cancel);
    auto pressPrimary = [page, primaryButton] {
        auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
        // Focus comes first: with Cancel focused, Enter clicks Cancel. The ancestor test keeps out
        // focused buttons of other widgets, and then the primary button is tried.
        if (focused && focused->isEnabled() && focused->isVisible() &&
            page->isAncestorOf(focused)) {
            focused->click();
            return;
        }
        if (primaryButton && primaryButton->isEnabled() && primaryButton->isVisible())
            primaryButton->click();
    };
    // Qt reports the main key as Return and the keypad one as Enter, so both need a shortcut.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), page);
        shortcut->setObjectName(QStringLiteral("enterShortcut"));
        QObject::connect(shortcut, &QShortcut::activated, page, pressPrimary);
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), page);
    escape->setObjectName(QStringLiteral("escapeShortcut"));
    QObject::connect(escape, &QShortcut::activated, page, [cancelButton] {
        if (cancelButton && cancelButton->isEnabled())
            cancelButton->click();
    });
}

namespace {

class FocusOnShow : public QObject {
public:
    FocusOnShow(QWidget *page, QWidget *control) : QObject(page), m_control(control) {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show && m_control)
            m_control->setFocus(Qt::OtherFocusReason);
        // False passes the event on, so the page still handles its own showing.
        return false;
    }

private:
    QPointer<QWidget> m_control;
};

} // namespace

void focusWhenShown(QWidget *page, QWidget *control) {
    new FocusOnShow(page, control);
}

void layOutBackdropPage(QWidget *page, QWidget *content, const QList<QAbstractButton *> &actions) {
    // The page must not have a layout yet, as Qt refuses a second one. The backdrop and bar are
    // made without a parent and join the page as the layout takes them in.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new OrvakBackdrop(content), 1);
    layout->addWidget(new FooterBar(actions));
}

} // namespace orvak
