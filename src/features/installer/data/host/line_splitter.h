// Turns the bytes a child process writes into text lines, one read at a time.
#pragma once

#include "features/installer/data/host/text_decoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>

namespace orvak {

// Splits at LF, CR LF and a lone CR; line ends are not part of the lines. Whatever the reads, the
// lines are those of the whole output decoded at once, except that a line longer than the cap is
// delivered in pieces of the cap's length, so a script that never ends its line cannot make the
// pending text grow without bound.
//
// A UTF-16LE byte-order mark (FF FE followed by a character whose second byte is zero) is dropped
// before decoding in every ASCII-compatible code page, where it would otherwise read as two
// letters of that code page.
class LineSplitter {
public:
    static constexpr qsizetype defaultLineCap = qsizetype(1) << 20; // characters (UTF-16 units)

    // An empty code page means the product's choice for child output (makeOutputDecoder).
    explicit LineSplitter(const QByteArray &codePage = QByteArray(),
                          qsizetype lineCap = defaultLineCap);
    explicit LineSplitter(std::unique_ptr<TextDecoder> decoder, qsizetype lineCap = defaultLineCap);

    // Gives the lines that this read completed, in order.
    QStringList feed(QByteArrayView bytes);
    // The output has closed: gives what is left of the last line, when it had no line end.
    QStringList finish();

private:
    QByteArray withoutByteOrderMarks(QByteArrayView bytes, bool atEnd);
    void split(const QString &text, QStringList &lines);
    void appendToPending(QStringView text, QStringList &lines);

    std::unique_ptr<TextDecoder> m_decoder;
    qsizetype m_lineCap;
    QByteArray m_markCandidate; // up to three bytes that may begin a byte-order mark
    QString m_partial;
    bool m_afterCr = false;
};

} // namespace orvak
