#include "features/installer/domain/install_config.h"

#include "core/text/white_space.h"

#include <QRegularExpression>

namespace orvak {
namespace {

const QRegularExpression &domainPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

std::optional<QString> InstallConfig::validateDomain(const std::optional<QString> &value) {
    const QString domain = trimWhiteSpace(value.value_or(QString()));
    if (domain.isEmpty())
        return QStringLiteral("PBX Domain is required");
    // No multi-line option: '$' must not accept a trailing line feed.
    const auto match = domainPattern().match(domain);
    if (!match.hasMatch() || match.capturedLength() != domain.size())
        return QStringLiteral("Enter a valid domain, e.g. ") + QString::fromUtf16(examplePbxDomain);
    return std::nullopt;
}

std::optional<QString> InstallConfig::validateAuthKey(const std::optional<QString> &value) {
    const QString key = trimWhiteSpace(value.value_or(QString()));
    if (key.isEmpty())
        return QStringLiteral("Tunnel Auth Key is required");
    if (key.size() < 8)
        return QStringLiteral("Auth key looks too short \u2014 paste the full key");
    return std::nullopt;
}

} // namespace orvak
