// OrvakTheme: the wizard's one dark look — palette, fonts, text styles, button and field looks.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QAbstractButton;
class QApplication;
class QLabel;
class QLineEdit;
class QTextDocument;
class QWidget;

namespace orvak {

namespace OrvakColors {
inline constexpr QRgb surface = 0xFF0A162E;
inline constexpr QRgb fieldFill = 0xFF0C1A36;
inline constexpr QRgb headerBand = 0xFF0D1D3D;
inline constexpr QRgb footerBar = 0xFF10203F;
inline constexpr QRgb panel = 0xFF16294E;
inline constexpr QRgb border = 0xFF22355C;
inline constexpr QRgb primary = 0xFF2D7FF9;
inline constexpr QRgb primaryPressed = 0xFF1E63C9;
inline constexpr QRgb primaryHover = 0xFF4A93FF;
inline constexpr QRgb accent = 0xFF37C8F0;
inline constexpr QRgb success = 0xFF2FBF71;
inline constexpr QRgb error = 0xFFE5484D;
inline constexpr QRgb textPrimary = 0xFFF2F6FC;
inline constexpr QRgb textSecondary = 0xFF9FB0CC;
inline constexpr QRgb textMuted = 0xFF5F7194;
} // namespace OrvakColors

inline const QString uiFontFamily = QStringLiteral("Segoe UI");
inline const QString monoFontFamily = QStringLiteral("Cascadia Mono");

// A font with its colour, line height (multiple of the size) and letter spacing (pixels).
struct TextStyle {
    QFont font;
    QColor color;
    double lineHeight = 1.0;

    // The same style at another pixel size / colour.
    TextStyle withPixelSize(int pixels) const;
    TextStyle withColor(QColor c) const;
};

struct OrvakTheme {
    QPalette palette;
    QFont defaultFont;

    TextStyle headline;    // 28, light, 1.2, -0.2
    TextStyle titleLarge;  // 20, 600, 1.25
    TextStyle titleMedium; // 15, 600, 1.3
    TextStyle bodyMedium;  // 13, regular, 1.5
    TextStyle bodySmall;   // 12, regular, 1.45, textSecondary
    TextStyle labelLarge;  // 13, 600, 1.3
    TextStyle fieldHint;   // 13, regular, textMuted: the placeholder of text fields
    TextStyle fieldError;  // 12, regular, error: the message beneath a field

    static OrvakTheme build();
    // Installs style, palette and font for the whole application.
    void applyTo(QApplication *app) const;
};

// The style sheet of the role buttons and the text fields: buttons by role, fields with and
// without errors. makePrimaryButton, makeSecondaryButton and ValidatedField set it themselves.
const QString &controlStyleSheet();

// Dynamic properties the style sheet selects on.
inline constexpr char buttonRoleProperty[] = "orvakRole"; // "primary" or "secondary"
inline constexpr char fieldErrorProperty[] = "hasError";  // true while a field shows an error

// Button looks are chosen by role; the style sheet does the rest (disabled, pressed, hover).
QAbstractButton *makePrimaryButton(const QString &text, QWidget *parent = nullptr);
QAbstractButton *makeSecondaryButton(const QString &text, QWidget *parent = nullptr);
// Sets the error look of a field (1-px error outline, 2-px while focused).
void setFieldError(QLineEdit *field, bool hasError);
// Applies font, colour and line height to a label. The extra leading of the line height is split
// above and below the text as contents margins; lines within a wrapped paragraph keep the font's
// own spacing.
void applyTextStyle(QLabel *label, const TextStyle &style);

// The text a user sees for a mnemonic text: "&Next" shows "Next", "&&" one ampersand.
QString withoutMnemonic(const QString &text);
// The style's line height in pixels: its size times its line-height factor.
double lineHeightPixels(const TextStyle &style);
// Plain text (a '\n' breaks the line) as rich text whose every line, wrapped or broken, is exactly
// the style's line height tall.
QString styledHtml(const QString &text, const TextStyle &style);
// Font, colour and wrapped `text` at the style's line height; the accessible name is the text.
void setStyledText(QLabel *label, const QString &text, const TextStyle &style);
// Gives every block of `document` the style's line height.
void applyLineHeight(QTextDocument *document, const TextStyle &style);

} // namespace orvak
