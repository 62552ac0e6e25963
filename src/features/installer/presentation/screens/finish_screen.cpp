#include "features/installer/presentation/screens/finish_screen.h"

#include "core/router/app_router.h"
#include "core/state/provider_container.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/widgets/orvak_backdrop.h"
#include "features/installer/presentation/widgets/orvak_icon.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace orvak {

namespace {

constexpr int pageMargin = 32;
const QString serviceLogPath = QStringLiteral("C:\\OrvakProxy\\logs\\service.log");

// The rings image, 240 wide, its height from its aspect ratio, at 0.85 opacity.
class RingsImage : public QWidget {
public:
    static constexpr int imageWidth = 240;

    explicit RingsImage(QWidget *parent = nullptr)
        : QWidget(parent), m_rings(QStringLiteral(":/assets/branding/backgrounds/hero_rings.png")) {
        setObjectName(QStringLiteral("ringsImage"));
        const int height =
            m_rings.isNull() ? imageWidth : imageWidth * m_rings.height() / m_rings.width();
        setFixedSize(imageWidth, height);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        if (m_rings.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(0.85);
        painter.drawPixmap(QRectF(rect()), m_rings, QRectF(m_rings.rect()));
    }

private:
    QPixmap m_rings;
};

QLabel *styledLabel(const QString &objectName, const TextStyle &style) {
    auto *label = new QLabel;
    label->setObjectName(objectName);
    applyTextStyle(label, style);
    label->setWordWrap(true);
    return label;
}

} // namespace

FinishScreen::FinishScreen(ProviderContainer &container, AppRouter &router, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("finishScreen"));
    const OrvakTheme theme = OrvakTheme::build();
    const TextStyle secondary =
        theme.bodyMedium.withColor(QColor::fromRgba(OrvakColors::textSecondary));

    m_icon = new OrvakIcon(OrvakIcons::checkCircle, QColor::fromRgba(OrvakColors::success), 56);
    m_icon->setObjectName(QStringLiteral("statusIcon"));
    m_heading = styledLabel(QStringLiteral("heading"), theme.headline);

    m_successText = styledLabel(QStringLiteral("successText"), secondary);
    // Rich text keeps the 1.5 line height between the lines.
    m_successText->setTextFormat(Qt::RichText);
    m_successText->setText(
        QStringLiteral("<div style=\"line-height:150%\">Setup has finished installing Orvak Proxy "
                       "on your computer.<br>The tunnel service is running and will start "
                       "automatically with Windows.<br><br>Click Finish to exit Setup.</div>"));
    m_successText->setAccessibleName(
        QStringLiteral("Setup has finished installing Orvak Proxy on your computer.\nThe tunnel "
                       "service is running and will start automatically with Windows.\n\nClick "
                       "Finish to exit Setup."));
    m_successText->setContentsMargins(0, 0, 0, 0);

    m_error = styledLabel(QStringLiteral("errorText"),
                          theme.bodyMedium.withColor(QColor::fromRgba(OrvakColors::error)));
    m_error->setTextFormat(Qt::PlainText);
    m_logNote = styledLabel(QStringLiteral("logNote"), theme.bodySmall);
    m_logNote->setText(QStringLiteral("For details, see the service log:"));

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
                       "color: %1; font-family: \"%2\"; font-size: 12px; }")
            .arg(QColor::fromRgba(OrvakColors::textSecondary).name(), monoFontFamily));
    m_logPath->setFixedWidth(QFontMetrics(mono).horizontalAdvance(serviceLogPath) + 8);
    m_logPath->setTextMargins(-2, 0, 0, 0); // the edit's built-in inset; the text aligns left
    m_logPath->setCursorPosition(0);

    auto *textColumn = new QWidget;
    textColumn->setObjectName(QStringLiteral("finishText"));
    auto *column = new QVBoxLayout(textColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);
    column->addWidget(m_icon);
    column->addSpacing(18);
    column->addWidget(m_heading);
    column->addSpacing(12);
    column->addWidget(m_successText);
    column->addWidget(m_error);
    column->addSpacing(16);
    column->addWidget(m_logNote);
    column->addSpacing(4);
    column->addWidget(m_logPath);
    column->addStretch(1);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("finishContent"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    row->setSpacing(24);
    textColumn->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(textColumn, 1);
    row->addWidget(new RingsImage, 0, Qt::AlignVCenter);

    m_back = makeSecondaryButton(QStringLiteral("Back"));
    m_back->setObjectName(QStringLiteral("backButton"));
    m_primary = makePrimaryButton(QStringLiteral("Close"));
    m_primary->setObjectName(QStringLiteral("primaryButton"));

    layOutBackdropPage(this, content, {m_back, m_primary});
    setTabOrder(m_logPath, m_back);
    setTabOrder(m_back, m_primary);

    connect(m_primary, &QAbstractButton::clicked, this, [this, &container] {
        container.read(hostOperationsProvider)->exitApplication(m_succeeded ? 0 : 1);
    });
    connect(m_back, &QAbstractButton::clicked, this, [&container, &router] {
        container.read(installerProvider)->reset();
        router.go(QStringLiteral("/details"));
    });
    bindPageKeys(this, m_primary, nullptr);

    std::shared_ptr<InstallerNotifier> notifier = container.read(installerProvider);
    showState(notifier->state());
    notifier->watch(this, [this](const InstallState &state) { showState(state); });
}

void FinishScreen::showState(const InstallState &state) {
    m_succeeded = state.phase() == InstallPhase::success;
    if (m_succeeded) {
        m_icon->setIcon(OrvakIcons::checkCircle, QColor::fromRgba(OrvakColors::success));
        m_icon->setAccessibleName(QStringLiteral("Succeeded"));
        m_heading->setText(QStringLiteral("Completing the Orvak Proxy Setup Wizard"));
        m_primary->setText(QStringLiteral("Finish"));
    } else {
        m_icon->setIcon(OrvakIcons::errorCircle, QColor::fromRgba(OrvakColors::error));
        m_icon->setAccessibleName(QStringLiteral("Failed"));
        m_heading->setText(QStringLiteral("Orvak Proxy setup did not complete"));
        m_error->setText(
            state.errorMessage().value_or(QStringLiteral("An unknown error occurred.")));
        m_primary->setText(QStringLiteral("Close"));
    }
    m_primary->setAccessibleName(m_primary->text());
    m_successText->setVisible(m_succeeded);
    m_error->setVisible(!m_succeeded);
    m_logNote->setVisible(!m_succeeded);
    m_logPath->setVisible(!m_succeeded);
    m_back->setVisible(!m_succeeded);
}

} // namespace orvak
