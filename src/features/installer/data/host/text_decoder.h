// Decoding of a child process's output, read by read, into text.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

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

// The decoder for child output in the given code page; empty means the product's own choice. A
// name that is neither one of Qt's encodings nor known to ICU means the host's code page.
std::unique_ptr<TextDecoder> makeOutputDecoder(const QByteArray &codePage = QByteArray());

// All of an output decoded at once, as the decoder for `codePage` gives it in one read; a
// character cut off by the end gives U+FFFD.
QString decodeWholeOutput(const QByteArray &codePage, QByteArrayView bytes);

} // namespace orvak
