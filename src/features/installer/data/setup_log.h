// The setup log: a UTF-8 file with one timestamped line per step, from which secrets are masked.
#pragma once

#include "features/installer/data/setup_report.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvak {

// `text` with every occurrence of each non-empty secret replaced by the mask.
QString maskSecrets(QString text, const QStringList &secrets);

class SetupLog final : public SetupReport {
public:
    // `path` is absolute. Lines are appended: the unelevated copy and the elevated copy it hands
    // over to write to the same file, one after the other.
    explicit SetupLog(QString path);
    ~SetupLog() override;

    const QString &path() const { return m_path; }

    // Opens (creates) the file; gives the reason when it cannot be written.
    std::optional<QString> open();
    void step(const QString &text) override;
    // Text that must never reach the file, such as the auth key.
    void addSecret(const QString &secret);
    // Closes the file until the next step, so another process can append in the meantime.
    void release();

private:
    QString m_path;
    QFile m_file;
    QStringList m_secrets;
};

} // namespace orvak
