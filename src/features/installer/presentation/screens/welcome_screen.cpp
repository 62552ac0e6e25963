#include "features/installer/presentation/screens/welcome_screen.h"

#include "core/router/app_router.h"
#include "core/state/provider_container.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/providers/run_finish.h"
#include "features/installer/presentation/widgets/branding_image.h"
#include "features/installer/presentation/widgets/orvak_backdrop.h"
#include "features/installer/presentation/widgets/orvak_icon.h"
#include "features/installer/presentation/widgets/panel_box.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orvak {

namespace {

constexpr int columnGap = 32;

// Rich text needs its colours as strings; name() gives #rrggbb, so any alpha in the value is
// dropped.
QString cssColor(QRgb rgb) {
    return QColor::fromRgba(rgb).name();
}

// The product word in the UI font, its last letter in the accent colour.
class OrvakWordmark : public QLabel {
public:
    explicit OrvakWordmark(QWidget *parent = nullptr) : QLabel(parent) {
        setObjectName(QStringLiteral("wordmark"));
        QFont font(uiFontFamily);
        font.setPixelSize(34);
        font.setWeight(QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
        setFont(font);
        setTextFormat(Qt::RichText);
        setText(
            QStringLiteral("<span style=\"color:%1\">Orva</span><span style=\"color:%2\">k</span>")
                .arg(cssColor(OrvakColors::textPrimary), cssColor(OrvakColors::accent)));
        // The label's text is markup with the word split over two spans, so the plain word is
        // given for assistive technology.
        setAccessibleName(QStringLiteral("Orvak"));
    }
};

// One labelled box of the diagram.
class Tile : public PanelBox {
public:
    Tile(const QString &icon, const QString &label, QWidget *parent = nullptr)
        : PanelBox(8, parent) {
        // One width for every tile, whatever its label, keeps the boxes aligned in the column.
        // With a 20-px icon the label has 220 - 28 - 20 - 10 = 162 px, and it does not wrap.
        setFixedWidth(220);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 10, 14, 10);
        row->setSpacing(10);
        auto *glyph = new OrvakIcon(icon, QColor::fromRgba(OrvakColors::accent), 20, this);
        glyph->setObjectName(QStringLiteral("tileIcon"));
        auto *text = new QLabel(label, this);
        text->setObjectName(QStringLiteral("tileLabel"));
        QFont font(uiFontFamily);
        font.setPixelSize(12);
        text->setFont(font);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(OrvakColors::textPrimary));
        text->setPalette(palette);
        row->addWidget(glyph, 0, Qt::AlignVCenter);
        row->addWidget(text, 1, Qt::AlignVCenter);
    }
};

// The 1 × 20 line that joins two tiles.
class Connector : public QWidget {
public:
    explicit Connector(QWidget *parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("connector"));
        setFixedSize(1, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The painter is a temporary that ends with this statement, so it is gone before the paint
        // event returns.
        QPainter(this).fillRect(rect(), QColor::fromRgba(OrvakColors::border));
    }
};

// Returns a tile without a parent: the caller must add it to a layout, which takes it over. The
// object name tells the tiles apart, since the icon and label inside use the same names in each
// one.
Tile *tile(const QString &icon, const QString &label, const QString &objectName) {
    auto *box = new Tile(icon, label);
    box->setObjectName(objectName);
    return box;
}

Connector *connector() {
    return new Connector;
}

// The installation diagram: phones, this PC, the cloud PBX, over the faint rings image.
class HeroPanel : public QWidget {
public:
    static constexpr int ringsWidth = 380;
    static constexpr qreal ringsOpacity = 0.3;

    explicit HeroPanel(QWidget *parent = nullptr)
        : QWidget(parent), m_rings(BrandingImages::heroRings) {
        setObjectName(QStringLiteral("heroPanel"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // This stretch and the one at the end centre the tiles vertically, on the same middle as
        // the rings painted behind them.
        column->addStretch(1);
        column->addWidget(
            tile(OrvakIcons::phone, QStringLiteral("IP Phones"), QStringLiteral("phonesTile")), 0,
            Qt::AlignHCenter);
        column->addWidget(connector(), 0, Qt::AlignHCenter);
        column->addWidget(tile(OrvakIcons::arrowsVertical,
                               QStringLiteral("Orvak Proxy  \u00B7  this PC"),
                               QStringLiteral("proxyTile")),
                          0, Qt::AlignHCenter);
        column->addWidget(connector(), 0, Qt::AlignHCenter);
        column->addWidget(
            tile(OrvakIcons::cloud, QStringLiteral("Orvak Cloud PBX"), QStringLiteral("cloudTile")),
            0, Qt::AlignHCenter);
        column->addStretch(1);
    }

protected:
    // A parent is painted before its children, so the rings end up behind the tiles without any
    // stacking code.
    void paintEvent(QPaintEvent *) override {
        // Asked for at each paint, so a move to a screen with another scale factor is followed.
        const QPixmap &rings = m_rings.pixmapFor(devicePixelRatioF());
        // Without an image the tiles still show the diagram. The check also keeps a zero width out
        // of the division below.
        if (rings.isNull())
            return;
        // 380 wide where there is room; a narrower panel shows the whole image smaller.
        const qreal width = std::min<qreal>(ringsWidth, this->width());
        // Only the ratio of the pixmap's sides matters here, so its pixel density plays no part.
        // An 800 × 600 image in a panel 320 wide is drawn 320 × 240.
        const qreal height = width * rings.height() / rings.width();
        // Centred both ways. The height is not limited to the panel: 240 in a panel 200 high gives
        // a top of -20, and the image is cut equally above and below.
        const QRectF target((this->width() - width) / 2, (this->height() - height) / 2, width,
                            height);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(ringsOpacity);
        // The target is in widget coordinates and the source in the pixmap's own pixels; passing
        // its full rect scales the whole image into the target.
        painter.drawPixmap(target, rings, QRectF(rings.rect()));
    }

private:
    BrandingImage m_rings;
};

// Sets the name and style only; the caller adds the text and must give the label to a layout, as
// it has no parent yet.
QLabel *styledLabel(const QString &objectName, const TextStyle &style) {
    auto *label = new QLabel;
    label->setObjectName(objectName);
    applyTextStyle(label, style);
    return label;
}

} // namespace

WelcomeScreen::WelcomeScreen(ProviderContainer &container, AppRouter &router, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("welcomeScreen"));
    const OrvakTheme theme = OrvakTheme::build();

    auto *textColumn = new QWidget;
    textColumn->setObjectName(QStringLiteral("welcomeText"));
    auto *text = new QVBoxLayout(textColumn);
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(0);

    auto *tagline = styledLabel(QStringLiteral("tagline"), theme.bodySmall.withPixelSize(10));
    QFont taglineFont = tagline->font();
    taglineFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    tagline->setFont(taglineFont);
    tagline->setText(QStringLiteral("Voice Without Borders"));

    auto *heading = new QLabel;
    heading->setObjectName(QStringLiteral("heading"));
    setStyledText(heading, QStringLiteral("Welcome to the Orvak Tunnel\nGateway Installer"),
                  theme.headline);

    auto *explanation = new QLabel;
    explanation->setObjectName(QStringLiteral("explanation"));
    setStyledText(explanation,
                  QStringLiteral("This wizard will install the Orvak Proxy service, which tunnels "
                                 "your office IP phones to the Orvak Cloud PBX.\n\nYou will need "
                                 "this office\u2019s PBX Domain and Tunnel Auth Key from the Orvak "
                                 "portal."),
                  theme.bodyMedium.withColor(QColor::fromRgba(OrvakColors::textSecondary)));

    text->addStretch(1);
    text->addWidget(new OrvakWordmark);
    text->addSpacing(2);
    text->addWidget(tagline);
    text->addSpacing(22);
    text->addWidget(heading);
    text->addSpacing(14);
    text->addWidget(explanation);
    text->addStretch(1);

    auto *hero = new HeroPanel;

    // Five ninths and four ninths of what is left after the gap, whatever the texts want.
    textColumn->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hero->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("welcomeContent"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
    row->setSpacing(columnGap);
    row->addWidget(textColumn, 5);
    row->addWidget(hero, 4);

    m_install = makePrimaryButton(QStringLiteral("&Install  \u2192"));
    m_install->setObjectName(QStringLiteral("installButton"));
    m_install->setAccessibleName(QStringLiteral("Install"));
    m_cancel = makeSecondaryButton(QStringLiteral("&Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));

    layOutBackdropPage(this, content, {m_install, m_cancel});
    setTabOrder(m_install, m_cancel);

    connect(m_install, &QAbstractButton::clicked, this,
            [&router] { router.go(QStringLiteral("/details")); });
    connect(m_cancel, &QAbstractButton::clicked, this,
            [&container] { finishRun(container, FailureKind::cancelled); });
    bindPageKeys(this, m_install, m_cancel);
    focusWhenShown(this, m_install);
}

} // namespace orvak
