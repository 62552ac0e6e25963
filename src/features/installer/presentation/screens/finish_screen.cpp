#include "features/installer/presentation/screens/finish_screen.h"

#include "core/router/app_router.h"
#include "core/state/provider_container.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/providers/run_finish.h"
#include "features/installer/presentation/widgets/accessibility.h"
#include "features/installer/presentation/widgets/branding_image.h"
#include "features/installer/presentation/widgets/orvak_backdrop.h"
#include "features/installer/presentation/widgets/orvak_icon.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace orvak {

namespace {

const QString serviceLogPath = QStringLiteral("C:\\OrvakProxy\\logs\\service.log");

// The rings image, 240 wide, its height from its aspect ratio, at 0.85 opacity.
class RingsImage : public QWidget {
public:
    static constexpr int imageWidth = 240;

    explicit RingsImage(QWidget *parent = nullptr)
        : QWidget(parent), m_rings(BrandingImages::heroRings) {
        setObjectName(QStringLiteral("ringsImage"));
        const QSize size = m_rings.size();
        const int height = size.isEmpty() ? imageWidth : imageWidth * size.height() / size.width();
        setFixedSize(imageWidth, height);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // Asked for at each paint, so a window moved to a screen with another scale gets a pixmap
        // for that scale.
        const QPixmap &rings = m_rings.pixmapFor(devicePixelRatioF());
        // Without an image nothing is drawn, but the fixed size still holds the place in the row.
        if (rings.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(0.85);
        // The whole pixmap is mapped onto the whole widget, so its pixel size need not equal the
        // logical size.
        painter.drawPixmap(QRectF(rect()), rings, QRectF(rings.rect()));
    }

private:
    BrandingImage m_rings;
};

} // namespace

// A read-only text box that behaves like a wrapping label: no frame, background or caret, but with
// selectable text and its own scroll bar.
MessageText::MessageText(const TextStyle &style, QWidget *parent)
    : QTextEdit(parent), m_style(style) {
    setReadOnly(true);
    // Set after setReadOnly, which installs interaction flags of its own and would overwrite
    // these.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setCursorWidth(0); // the keyboard selects, but no caret suggests the text can be edited
    setFocusPolicy(Qt::StrongFocus);
    // Tab moves on to the next widget. Without this a text edit can keep the key for itself and
    // hold the keyboard user.
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Breaks inside a word when it must, so a long path without spaces still fits, as there is no
    // horizontal scroll bar.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The width hint is ignored, so the layout alone decides the width and a long message cannot
    // widen the page.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Removes the document's default margin, so the message lines up with the labels around it.
    document()->setDocumentMargin(0);
    setFont(style.font);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; color: %1; "
                                 "selection-background-color: %2; selection-color: %3; }")
                      .arg(style.color.name(), QColor::fromRgba(OrvakColors::primary).name(),
                           QColor::fromRgba(OrvakColors::textPrimary).name()));
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("Error message"));
    // The height follows the wrapped text, which follows the width the layout gives.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

// The line height is part of the document's formatting, so it is applied again after each new
// text.
void MessageText::setMessage(const QString &text) {
    setPlainText(text);
    applyLineHeight(document(), m_style);
    updateGeometry();
}

// The height is that of the wrapped document, rounded up so the last line is not cut: 61.2 pixels
// become 62, plus the frame.
QSize MessageText::sizeHint() const {
    const int frame = 2 * frameWidth();
    return QSize(QTextEdit::sizeHint().width(),
                 int(std::ceil(document()->size().height())) + frame);
}

QSize MessageText::minimumSizeHint() const {
    // Up to two lines stay in view however little room the column has; the rest scrolls.
    const int twoLines = int(std::ceil(2 * lineHeightPixels(m_style))) + 2 * frameWidth();
    // With lines of 20 pixels and no frame, a one-line message asks for 20 and a five-line one for
    // 40. A short message thus reserves no empty second line.
    return QSize(0, std::min(sizeHint().height(), twoLines));
}

FinishScreen::FinishScreen(ProviderContainer &container, AppRouter &router, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("finishScreen"));
    const OrvakTheme theme = OrvakTheme::build();
    m_headingStyle = theme.headline;
    const TextStyle secondary =
        theme.bodyMedium.withColor(QColor::fromRgba(OrvakColors::textSecondary));

    m_icon = new OrvakIcon(OrvakIcons::checkCircle, QColor::fromRgba(OrvakColors::success), 56);
    m_icon->setObjectName(QStringLiteral("statusIcon"));
    m_heading = new QLabel;
    m_heading->setObjectName(QStringLiteral("heading"));
    applyTextStyle(m_heading, theme.headline);

    m_successText = new QLabel;
    m_successText->setObjectName(QStringLiteral("successText"));
    setStyledText(m_successText,
                  QStringLiteral("Setup has finished installing Orvak Proxy on your computer.\nThe "
                                 "tunnel service is running and will start automatically with "
                                 "Windows.\n\nClick Finish to exit Setup."),
                  secondary);

    m_error = new MessageText(theme.bodyMedium.withColor(QColor::fromRgba(OrvakColors::error)));
    m_error->setObjectName(QStringLiteral("errorText"));
    m_logNote = new QLabel;
    m_logNote->setObjectName(QStringLiteral("logNote"));
    setStyledText(m_logNote, QStringLiteral("For details, see the service log:"), theme.bodySmall);

    // A read-only line edit: selectable and copyable with mouse and keyboard, and unlike a
    // selectable label it shows no caret.
    QFont mono(monoFontFamily);
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    m_logPath = new QLineEdit(serviceLogPath);
    m_logPath->setObjectName(QStringLiteral("logPath"));
    m_logPath->setAccessibleName(QStringLiteral("Service log path"));
    m_logPath->setReadOnly(true);
    m_logPath->setFrame(false);
    m_logPath->setFont(mono);
    m_logPath->setStyleSheet(
        QStringLiteral("QLineEdit { border: none; padding: 0; margin: 0; background: transparent; "
                       "color: %1; font-family: \"%2\"; font-size: 12px; "
                       "selection-background-color: %3; selection-color: %4; }")
            .arg(QColor::fromRgba(OrvakColors::textSecondary).name(), monoFontFamily,
                 QColor::fromRgba(OrvakColors::primary).name(),
                 QColor::fromRgba(OrvakColors::textPrimary).name()));
    m_logPath->setFixedWidth(QFontMetrics(mono).horizontalAdvance(serviceLogPath) + 8);
    m_logPath->setTextMargins(-2, 0, 0, 0); // the edit's built-in inset; the text aligns left
    m_logPath->setCursorPosition(0);

    // The failure rows come and go together, with the gaps between them.
    m_failure = new QWidget;
    m_failure->setObjectName(QStringLiteral("failureDetails"));
    auto *failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(0);
    failure->addWidget(m_error);
    failure->addSpacing(16);
    failure->addWidget(m_logNote);
    failure->addSpacing(4);
    failure->addWidget(m_logPath);

    m_outcome = new QWidget;
    m_outcome->setObjectName(QStringLiteral("finishText"));
    auto *column = new QVBoxLayout(m_outcome);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(m_icon);
    column->addSpacing(18);
    column->addWidget(m_heading);
    column->addSpacing(12);
    column->addWidget(m_successText);
    column->addWidget(m_failure);
    column->addStretch(1);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("finishContent"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    row->setSpacing(24);
    m_outcome->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_outcome, 1);
    row->addWidget(new RingsImage, 0, Qt::AlignVCenter);

    m_back = makeSecondaryButton(QStringLiteral("&Back"));
    m_back->setObjectName(QStringLiteral("backButton"));
    m_primary = makePrimaryButton(QStringLiteral("&Close"));
    m_primary->setObjectName(QStringLiteral("primaryButton"));

    layOutBackdropPage(this, content, {m_back, m_primary});
    setTabOrder(m_error, m_logPath);
    setTabOrder(m_logPath, m_back);
    setTabOrder(m_back, m_primary);

    connect(m_primary, &QAbstractButton::clicked, this, [this, &container] {
        finishRun(container, m_succeeded
                                 ? FailureKind::none
                                 : installFailureKind(container.read(installerProvider)->state()));
    });
    connect(m_back, &QAbstractButton::clicked, this, [&container, &router] {
        container.read(installerProvider)->reset();
        router.go(QStringLiteral("/details"));
    });
    bindPageKeys(this, m_primary, nullptr);
    focusWhenShown(this, m_primary);

    std::shared_ptr<InstallerNotifier> notifier = container.read(installerProvider);
    showState(notifier->state());
    notifier->watch(this, [this](const InstallState &state) { showState(state); });
}

// Any phase other than success takes the failure layout, so success is never shown by default.
void FinishScreen::showState(const InstallState &state) {
    m_succeeded = state.phase() == InstallPhase::success;
    if (m_succeeded) {
        m_icon->setIcon(OrvakIcons::checkCircle, QColor::fromRgba(OrvakColors::success));
        m_icon->setAccessibleName(QStringLiteral("Succeeded"));
        setStyledText(m_heading, QStringLiteral("Completing the Orvak Proxy Setup Wizard"),
                      m_headingStyle);
        m_primary->setText(QStringLiteral("&Finish"));
        // The success text is fixed, so its label's accessible name serves as the description that
        // is read out after the heading.
        m_outcome->setAccessibleDescription(m_successText->accessibleName());
    } else {
        m_icon->setIcon(OrvakIcons::errorCircle, QColor::fromRgba(OrvakColors::error));
        m_icon->setAccessibleName(QStringLiteral("Failed"));
        setStyledText(m_heading, QStringLiteral("Orvak Proxy setup did not complete"),
                      m_headingStyle);
        // A state without an error message still gets a sentence, so the failure layout is never
        // blank.
        const QString message =
            state.errorMessage().value_or(QStringLiteral("An unknown error occurred."));
        // Setting the same text again would lose the user's selection and scroll position, so an
        // unchanged message is left alone.
        if (m_error->toPlainText() != message)
            m_error->setMessage(message);
        m_primary->setText(QStringLiteral("&Close"));
        m_outcome->setAccessibleDescription(message);
    }
    // The caption holds an "&" for its shortcut key, which is taken out of the name given to
    // screen readers.
    m_primary->setAccessibleName(withoutMnemonic(m_primary->text()));
    // Comes after both branches, because it copies the heading that they have just set.
    m_outcome->setAccessibleName(m_heading->accessibleName());
    m_successText->setVisible(m_succeeded);
    // The exact opposite of the success text, so one of the two blocks is always visible and never
    // both.
    m_failure->setVisible(!m_succeeded);
    m_back->setVisible(!m_succeeded);
}

void FinishScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The outcome is read out as the page appears: heading as the name, the message after it.
    QAccessibleEvent alert(m_outcome, QAccessible::Alert);
    // The name and description were filled in by `showState` in the constructor, so they are in
    // place before the page is first shown.
    notifyAccessibility(alert);
}

} // namespace orvak
