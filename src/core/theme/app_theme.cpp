#include "core/theme/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace orvak {

namespace {

constexpr int lineEditOwnMargin = 2;

QString css(QRgb rgb) {
    return QColor::fromRgba(rgb).name(QColor::HexRgb);
}

QFont uiFont(int pixelSize, QFont::Weight weight) {
    QFont font(uiFontFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

TextStyle style(int pixelSize, QFont::Weight weight, double lineHeight, QRgb color) {
    return TextStyle{uiFont(pixelSize, weight), QColor::fromRgba(color), lineHeight};
}

// A full outline around a field; the padding shrinks as the outline grows so that the text stays
// where it is when the field gains focus. QLineEdit keeps 2 px of its own inside the padding.
QString inputBorder(QRgb color, int width) {
    const int vertical = 11 + 1 - width;
    const int horizontal = 12 + 1 - width - lineEditOwnMargin;
    return QStringLiteral("border: %1px solid %2; padding: %3px %4px;")
        .arg(width)
        .arg(css(color))
        .arg(vertical)
        .arg(horizontal);
}

QString buildStyleSheet() {
    using namespace OrvakColors;
    const QString buttonText =
        QStringLiteral("font-family: \"%1\"; font-size: 13px; font-weight: 600; outline: none; "
                       "border-radius: 4px; min-width: 40px; min-height: 16px;")
            .arg(uiFontFamily);
    // Rules of equal weight: the later wins, so the order is hover, pressed, disabled.
    QString sheet;
    sheet += QStringLiteral("QPushButton[orvakRole=\"primary\"] { %1 border: none; padding: 10px "
                            "24px; background-color: %2; color: %3; }\n")
                 .arg(buttonText, css(primary), css(textPrimary));
    sheet += QStringLiteral("QPushButton[orvakRole=\"primary\"]:hover { background-color: %1; }\n")
                 .arg(css(primaryHover));
    sheet +=
        QStringLiteral("QPushButton[orvakRole=\"primary\"]:pressed { background-color: %1; }\n")
            .arg(css(primaryPressed));
    sheet += QStringLiteral("QPushButton[orvakRole=\"primary\"]:disabled { background-color: %1; "
                            "color: %2; }\n")
                 .arg(css(footerBar), css(textMuted));
    // The outline sits inside the same outer size as a primary button's.
    sheet += QStringLiteral("QPushButton[orvakRole=\"secondary\"] { %1 border: 1px solid %2; "
                            "padding: 9px 23px; background-color: %3; color: %4; }\n")
                 .arg(buttonText, css(border), css(panel), css(textPrimary));
    sheet += QStringLiteral("QPushButton[orvakRole=\"secondary\"]:disabled { color: %1; }\n")
                 .arg(css(textMuted));
    // Keyboard users need to see which button Enter or Space would press: a 2-px ring inside the
    // same outer size. A disabled button never has the focus, so its look is untouched.
    sheet += QStringLiteral(
                 "QPushButton[orvakRole]:focus { border: 2px solid %1; padding: 8px 22px; }\n")
                 .arg(css(textPrimary));

    // No `color` here: the style sheet would derive the hint colour from it; the palette gives
    // textPrimary for the text and textMuted for the hint.
    sheet += QStringLiteral("QLineEdit { %1 border-radius: 4px; background-color: %2; "
                            "font-family: \"%3\"; font-size: 13px; "
                            "selection-background-color: %4; selection-color: %5; }\n")
                 .arg(inputBorder(border, 1), css(fieldFill), uiFontFamily, css(primary),
                      css(textPrimary));
    sheet += QStringLiteral("QLineEdit:focus { %1 }\n").arg(inputBorder(primary, 2));
    sheet += QStringLiteral("QLineEdit[hasError=\"true\"] { %1 }\n").arg(inputBorder(error, 1));
    sheet +=
        QStringLiteral("QLineEdit[hasError=\"true\"]:focus { %1 }\n").arg(inputBorder(error, 2));
    return sheet;
}

QPalette buildPalette() {
    using namespace OrvakColors;
    const QColor surfaceColor = QColor::fromRgba(surface);
    const QColor text = QColor::fromRgba(textPrimary);
    const QColor muted = QColor::fromRgba(textMuted);
    QPalette palette(text, QColor::fromRgba(panel), QColor::fromRgba(border).lighter(130),
                     QColor::fromRgba(fieldFill), QColor::fromRgba(border), text, text,
                     surfaceColor, surfaceColor);
    palette.setColor(QPalette::AlternateBase, QColor::fromRgba(fieldFill));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor::fromRgba(primary));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Link, QColor::fromRgba(accent));
    palette.setColor(QPalette::LinkVisited, QColor::fromRgba(accent));
    palette.setColor(QPalette::BrightText, QColor::fromRgba(error));
    palette.setColor(QPalette::ToolTipBase, QColor::fromRgba(panel));
    palette.setColor(QPalette::ToolTipText, text);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    return palette;
}

// Fusion with the Windows habit for mnemonics: the underline under a button's Alt key shows only
// while Alt is held down.
class OrvakStyle : public QProxyStyle {
public:
    OrvakStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override {
        if (hint == SH_UnderlineShortcut)
            return m_altHeld ? 1 : 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt)
                setAltHeld(event->type() == QEvent::KeyPress);
            break;
        case QEvent::ApplicationDeactivate:
        case QEvent::WindowDeactivate:
            setAltHeld(false);
            break;
        default:
            break;
        }
        return QProxyStyle::eventFilter(watched, event);
    }

private:
    void setAltHeld(bool held) {
        if (held == m_altHeld)
            return;
        m_altHeld = held;
        for (QWidget *widget : QApplication::allWidgets())
            if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLabel *>(widget))
                widget->update();
    }

    bool m_altHeld = false;
};

QAbstractButton *makeButton(const char *role, const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setProperty(buttonRoleProperty, QString::fromLatin1(role));
    button->setAutoDefault(false);
    button->setMinimumSize(88, 36);
    // Reached with Tab, not taken by a click: the ring then marks keyboard use only.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(withoutMnemonic(text));
    button->setStyleSheet(controlStyleSheet());
    return button;
}

} // namespace

TextStyle TextStyle::withPixelSize(int pixels) const {
    TextStyle copy = *this;
    copy.font.setPixelSize(pixels);
    return copy;
}

TextStyle TextStyle::withColor(QColor c) const {
    TextStyle copy = *this;
    copy.color = c;
    return copy;
}

OrvakTheme OrvakTheme::build() {
    using namespace OrvakColors;
    OrvakTheme theme;
    theme.palette = buildPalette();
    theme.defaultFont = uiFont(13, QFont::Normal);

    theme.headline = style(28, QFont::Light, 1.2, textPrimary);
    theme.headline.font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    theme.titleLarge = style(20, QFont::DemiBold, 1.25, textPrimary);
    theme.titleMedium = style(15, QFont::DemiBold, 1.3, textPrimary);
    theme.bodyMedium = style(13, QFont::Normal, 1.5, textPrimary);
    theme.bodySmall = style(12, QFont::Normal, 1.45, textSecondary);
    theme.labelLarge = style(13, QFont::DemiBold, 1.3, textPrimary);
    theme.fieldHint = style(13, QFont::Normal, 1.5, textMuted);
    theme.fieldError = style(12, QFont::Normal, 1.45, error);
    return theme;
}

void OrvakTheme::applyTo(QApplication *app) const {
    // Fusion draws from the palette on every platform; native styles ignore parts of it.
    auto *style = new OrvakStyle;
    QApplication::setStyle(style); // the application owns it from here
    app->installEventFilter(style);
    QApplication::setPalette(palette);
    QApplication::setFont(defaultFont);
    // No style sheet for the whole application: it would put every widget of every page through
    // the style-sheet machinery. The buttons and fields that need it carry controlStyleSheet().
}

const QString &controlStyleSheet() {
    static const QString sheet = buildStyleSheet();
    return sheet;
}

QAbstractButton *makePrimaryButton(const QString &text, QWidget *parent) {
    return makeButton("primary", text, parent);
}

QAbstractButton *makeSecondaryButton(const QString &text, QWidget *parent) {
    return makeButton("secondary", text, parent);
}

void setFieldError(QLineEdit *field, bool hasError) {
    if (field->property(fieldErrorProperty).toBool() == hasError &&
        field->property(fieldErrorProperty).isValid())
        return;
    field->setProperty(fieldErrorProperty, hasError);
    // Style sheets read dynamic properties only when the widget is polished again.
    field->style()->unpolish(field);
    field->style()->polish(field);
    field->update();
}

void applyTextStyle(QLabel *label, const TextStyle &style) {
    label->setFont(style.font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    palette.setColor(QPalette::Text, style.color);
    label->setPalette(palette);

    const int extra =
        qRound(style.lineHeight * style.font.pixelSize()) - QFontMetrics(style.font).height();
    const int above = extra > 0 ? extra / 2 : 0;
    const int below = extra > 0 ? extra - above : 0;
    QMargins margins = label->contentsMargins();
    margins.setTop(above);
    margins.setBottom(below);
    label->setContentsMargins(margins);
}

QString withoutMnemonic(const QString &text) {
    QString visible;
    visible.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i; // "&&" shows one ampersand; "&x" shows x
        visible += text[i];
    }
    return visible;
}

double lineHeightPixels(const TextStyle &style) {
    return style.lineHeight * style.font.pixelSize();
}

QString styledHtml(const QString &text, const TextStyle &style) {
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<div style=\"line-height:%1px; -qt-line-height-type:fixed\">%2</div>")
        .arg(QString::number(lineHeightPixels(style), 'g', 6), html);
}

void setStyledText(QLabel *label, const QString &text, const TextStyle &style) {
    applyTextStyle(label, style);
    QMargins margins = label->contentsMargins();
    margins.setTop(0); // the lines carry their own height
    margins.setBottom(0);
    label->setContentsMargins(margins);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setText(styledHtml(text, style));
    label->setAccessibleName(text);
}

void applyLineHeight(QTextDocument *document, const TextStyle &style) {
    QTextBlockFormat format;
    format.setLineHeight(lineHeightPixels(style), QTextBlockFormat::FixedHeight);
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
}

} // namespace orvak
