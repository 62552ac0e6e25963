#include "features/installer/presentation/widgets/log_view.h"

#include "core/theme/app_theme.h"

#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace orvak {

namespace {

// The plain-text layout stacks rows at the font's own height; this one spaces every row, wrapped
// ones included, to a fixed pitch, with the extra space split above and below the glyphs.
class SpacedLineLayout : public QPlainTextDocumentLayout {
public:
    SpacedLineLayout(QTextDocument *document, qreal pitch)
        : QPlainTextDocumentLayout(document), m_pitch(pitch) {}

    QRectF blockBoundingRect(const QTextBlock &block) const override {
        QRectF rect = QPlainTextDocumentLayout::blockBoundingRect(block);
        QTextLayout *layout = block.layout();
        const int rows = layout ? layout->lineCount() : 0;
        if (rows == 0 || !block.isVisible())
            return rect;
        const qreal lift = (m_pitch - layout->lineAt(0).height()) / 2;
        // The base layout always puts the first row at 0; spaced rows start at `lift`.
        if (lift > 0 && layout->lineAt(0).y() < lift / 2) {
            for (int i = 0; i < rows; ++i) {
                QTextLine line = layout->lineAt(i);
                line.setPosition(QPointF(line.x(), i * m_pitch + lift));
            }
        }
        qreal height = rows * m_pitch;
        if (!block.next().isValid())
            height += document()->documentMargin();
        rect.setHeight(std::max(height, rect.height()));
        return rect;
    }

private:
    qreal m_pitch;
};

QFont logFont() {
    QFont font(monoFontFamily);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(LogView::fontPixelSize);
    return font;
}

} // namespace

QColor LogView::colorFor(LogLevel level) {
    switch (level) {
    case LogLevel::ok:
        return QColor::fromRgba(OrvakColors::success);
    case LogLevel::fail:
        return QColor::fromRgba(OrvakColors::error);
    case LogLevel::info:
        return QColor::fromRgba(OrvakColors::textSecondary);
    case LogLevel::plain:
        break;
    }
    return QColor::fromRgba(OrvakColors::textMuted);
}

LogView::LogView(QWidget *parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("logView"));
    setAccessibleName(QStringLiteral("Installation log"));
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    const QFont font = logFont();
    auto *document = new QTextDocument(this);
    document->setDefaultFont(font);
    document->setDocumentMargin(10);
    document->setUndoRedoEnabled(false);
    document->setDocumentLayout(
        new SpacedLineLayout(document, std::round(fontPixelSize * lineHeight * 10) / 10));
    setDocument(document);
    setFont(font);

    using namespace OrvakColors;
    const auto css = [](QRgb rgb) { return QColor::fromRgba(rgb).name(); };
    setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit { background-color: %1; color: %2; border: 1px solid %3; "
            "border-radius: 6px; padding: 2px; selection-background-color: %4; "
            "selection-color: %5; }\n"
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px; }\n"
            "QScrollBar::handle:vertical { background: %3; border-radius: 3px; "
            "min-height: 24px; }\n"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(css(fieldFill), css(textMuted), css(border), css(primary), css(textPrimary)));

    for (LogLevel level : {LogLevel::info, LogLevel::ok, LogLevel::fail, LogLevel::plain}) {
        QTextCharFormat &format = m_formats[static_cast<std::size_t>(level)];
        format.setForeground(colorFor(level));
    }
}

void LogView::setLines(const InstallLog &lines) {
    const bool firstCall = !m_started;
    m_started = true;
    const qsizetype before = m_lines.size();
    m_lines = lines;
    if (lines.size() < m_shown) {
        // A new installation: its log has nothing to do with what is shown.
        clear();
        m_shown = 0;
    }
    if (!firstCall && lines.size() != before)
        m_followEnd = true;
    if (m_shown != lines.size() || m_followEnd)
        scheduleFlush();
}

void LogView::scheduleFlush() {
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QTimer::singleShot(0, this, &LogView::flush);
}

void LogView::flush() {
    m_flushQueued = false;
    const qsizetype total = m_lines.size();
    if (m_shown < total) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        for (qsizetype i = m_shown; i < total; ++i) {
            const InstallLogLine &line = m_lines[i];
            if (i > 0)
                cursor.insertBlock();
            cursor.insertText(line.text(), m_formats[static_cast<std::size_t>(line.level())]);
        }
        cursor.endEditBlock();
        m_shown = total;
    }
    if (m_followEnd) {
        // The edit has been laid out by now, so the maximum includes the new rows.
        m_followEnd = false;
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->maximum());
        Q_EMIT followedEnd();
    }
}

} // namespace orvak
