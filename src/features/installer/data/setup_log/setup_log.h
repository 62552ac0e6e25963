// The setup log: a UTF-8 file with one timestamped line per step, from which secrets are masked.
#pragma once

#include "features/installer/data/setup_log/setup_report.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvak {

// `text` with every occurrence of each non-empty secret, in any letter case, replaced by the mask.
QString maskSecrets(QString text, const QStringList &secrets);

// Masks a secret that `first` ends with the beginning of and `second` continues, after any white
// space (a wrapped line); the longest such split wins. True when one was found.
bool maskWrappedSecret(QString &first, QString &second, const QStringList &secrets);

// Whether `line` ends with the beginning of a secret (not all of it), in any letter case: the next
// line may hold the rest.
bool endsWithSecretStart(const QString &line, const QStringList &secrets);

class SetupLog final : public SetupReport {
public:
    // What one run may write to the log of the install script's output; more is left out.
    static constexpr qint64 defaultScriptOutputCap = qint64(64) * 1024 * 1024;

    // `path` is absolute. Lines are appended: the unelevated copy and the elevated copy it hands
    // over to write to the same file, one after the other.
    explicit SetupLog(QString path, qint64 scriptOutputCap = defaultScriptOutputCap);
    ~SetupLog() override;

    const QString &path() const { return m_path; }

    // Opens (creates) the file, refusing a link or anything but a plain file with one name; gives
    // the reason when it cannot be written.
    std::optional<QString> open();
    void step(const QString &text) override;
    void scriptLine(const QString &line) override;
    // Text that must never reach the file, such as the auth key.
    void addSecret(const QString &secret);
    // Closes the file until the next step, so another process can append in the meantime.
    void release();

    // The first failure to write, after which nothing more is written.
    const std::optional<QString> &writeFailure() const { return m_writeFailure; }
    // Called once, at the first failure to write.
    void onWriteFailure(std::function<void(const QString &)> handler) {
        m_onWriteFailure = std::move(handler);
    }
    // The open file; null while released or before the first open.
    const QFile *file() const { return m_file.get(); }

private:
    // The bytes written, for the cap; 0 when nothing could be.
    qint64 writeLine(const QString &text);
    void writeScriptLine(const QString &line);
    void writePending();
    void fail(const QString &problem);

    QString m_path;
    std::unique_ptr<QFile> m_file;
    QStringList m_secrets;
    qint64 m_scriptOutputCap;
    qint64 m_scriptOutputWritten = 0;
    qint64 m_scriptLinesLeftOut = 0;
    // A script line that ends with the start of a secret waits for the next line.
    std::optional<QString> m_heldScriptLine;
    std::optional<QString> m_writeFailure;
    std::function<void(const QString &)> m_onWriteFailure;
};

} // namespace orvak
