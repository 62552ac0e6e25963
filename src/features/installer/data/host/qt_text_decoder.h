// Decoding with Qt's own encodings (UTF-8, UTF-16, UTF-32, Latin-1, the host's code page).
#pragma once

#include "features/installer/data/host/text_decoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringConverter>
#include <QStringDecoder>

namespace orvak {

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

} // namespace orvak
