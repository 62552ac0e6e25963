#include "features/installer/data/host/host_operations.h"

namespace orvak {

FileSystemError::FileSystemError(QString message, QString path, QString osError)
    : m_message(std::move(message)), m_path(std::move(path)), m_osError(std::move(osError)),
      m_what(description().toUtf8()) {}

QString FileSystemError::description() const {
    QString text = QStringLiteral("FileSystemError: ") + m_message + QStringLiteral(", path = '") +
                   m_path + u'\'';
    if (!m_osError.isEmpty())
        text += QStringLiteral(" (") + m_osError + u')';
    return text;
}

FileSystemError foreignFolderError(const QString &path, const QString &owner) {
    return FileSystemError(
        QStringLiteral("The folder belongs to ") + owner +
            QStringLiteral(", not to SYSTEM or the administrators: remove or rename it, then "
                           "run Setup again"),
        path);
}

ProcessStartError::ProcessStartError(QString program, QString reason)
    : m_program(std::move(program)), m_reason(std::move(reason)), m_what(description().toUtf8()) {}

QString ProcessStartError::description() const {
    return QStringLiteral("ProcessStartError: cannot start '") + m_program + QStringLiteral("' (") +
           m_reason + u')';
}

} // namespace orvak
