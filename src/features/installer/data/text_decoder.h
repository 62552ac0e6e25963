// Decoding of a child process's output, read by read, into text.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringConverter>
#include <QStringDecoder>

#include <memory>

namespace orvak {

// Bytes to text, one read at a time. The text of all reads together equals the text of all bytes
// decoded at once: a character cut by a read boundary is held back until it is whole.
class TextDecoder {
public:
    virtual ~TextDecoder() = default;

    // The text of the bytes seen so far, less any character that may still be incomplete.
    virtual QString decode(QByteArrayView bytes) = 0;
    // The output has ended: the text held back; a character cut off by the end gives U+FFFD.
    virtual QString finish() = 0;
    // True when every LF and CR byte is a line end and never part of another character, as in
    // every ANSI and OEM code page and in UTF-8 (not in UTF-16 or UTF-32).
    virtual bool asciiCompatible() const = 0;
};

// One of Qt's own encodings (UTF-8, UTF-16, UTF-32, Latin-1, the host's code page), decoded in
// pieces that are whole, since Qt's stateful decoders lose bytes when a read ends inside a bad
// sequence.
class QtTextDecoder final : public TextDecoder {
public:
    // An empty or unknown name means the host's code page (QStringConverter::System).
    explicit QtTextDecoder(const QByteArray &codePage = QByteArray());

    QString decode(QByteArrayView bytes) override;
    QString finish() override;
    bool asciiCompatible() const override { return m_asciiCompatible; }

    // The whole output decoded at once, ending as finish() does.
    static QString decodeWhole(const QByteArray &codePage, QByteArrayView bytes);

private:
    QStringDecoder pieceDecoder(bool atStart) const;
    QString run(QByteArrayView bytes, bool atStart) const;
    void appendRun(QByteArrayView bytes, bool atStart);
    void takeSettledPrefix(QByteArrayView bytes);
    QString endOfOutput(QByteArrayView bytes, bool atStart) const;
    void settleByteOrder(QByteArrayView bytes);

    QStringConverter::Encoding m_encoding = QStringConverter::System;
    bool m_asciiCompatible = true;
    bool m_atStart = true;
    QByteArray m_held;
    QString m_text;
};

// The decoder for child output in the given code page; empty means the product's own choice. A
// name that is neither one of Qt's encodings nor known to ICU means the host's code page.
std::unique_ptr<TextDecoder> makeOutputDecoder(const QByteArray &codePage = QByteArray());

// All of an output decoded at once, as the decoder for `codePage` gives it in one read; a
// character cut off by the end gives U+FFFD.
QString decodeWholeOutput(const QByteArray &codePage, QByteArrayView bytes);

} // namespace orvak
