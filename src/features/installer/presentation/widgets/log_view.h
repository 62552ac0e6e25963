// LogView: the install script's output, one colour per line class, following the newest line.
#pragma once

#include "features/installer/domain/install_state.h"

#include <QPlainTextEdit>
#include <QTextCharFormat>

#include <array>

namespace orvak {

// A read-only, selectable text box. New lines are collected and appended once per event-loop
// turn in one edit, so a burst of output costs one layout and one jump to the end.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int fontPixelSize = 12;
    static constexpr double lineHeight = 1.55;

    explicit LogView(QWidget *parent = nullptr);

    // Shows `lines`: appends those not shown yet, or starts afresh when the log got shorter. The
    // first call fills the view without scrolling; later calls that change the number of lines
    // bring the end into view once their lines are in.
    void setLines(const InstallLog &lines);

    // Number of lines in the document (pending lines not counted).
    qsizetype shownLineCount() const { return m_shown; }
    static QColor colorFor(LogLevel level);

Q_SIGNALS:
    // The view jumped to the end after appending a batch.
    void followedEnd();

private:
    void scheduleFlush();
    void flush();

    InstallLog m_lines;     // the latest lines handed in
    qsizetype m_shown = 0;  // how many of them are in the document
    bool m_started = false; // setLines was called before
    bool m_flushQueued = false;
    bool m_followEnd = false; // a changed line count since the last flush
    std::array<QTextCharFormat, 4> m_formats;
};

} // namespace orvak
