// Turns the bytes a child process writes into text lines, one read at a time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

namespace orvak {

// Decodes with a stateful decoder, so a character split across two reads comes out whole, and
// splits at LF, CR LF and a lone CR. A CR ends its line at once; an LF that follows it, even in
// the next read, is then dropped. Line ends are not part of the lines.
class LineSplitter {
public:
    // An empty code page means the host's ANSI code page (QStringConverter::System). An unknown
    // name falls back to it as well.
    explicit LineSplitter(const QByteArray &codePage = QByteArray());

    // Gives the lines that this read completed, in order.
    QStringList feed(QByteArrayView bytes);
    // The output has closed: gives the last line when it had no line end.
    std::optional<QString> finish();

private:
    QStringDecoder m_decoder;
    QString m_partial;
    bool m_afterCr = false;
};

} // namespace orvak
