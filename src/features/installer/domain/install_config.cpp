#include "features/installer/domain/install_config.h"

#include "core/text/white_space.h"

#include <QRegularExpression>

#include <algorithm>

namespace orvak {
namespace {

const QRegularExpression &domainPattern() {
    // Spelled out rather than case-insensitive: Unicode case folding would let the KELVIN SIGN
    // pass for "k" and the LONG S for "s".
    static const QRegularExpression pattern(QStringLiteral(
        "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
    return pattern;
}

// Characters that cannot travel on a command line to the install script: NUL cuts the argument,
// the other controls and line breaks are changed or dropped on the way.
bool hasUnpassableCharacter(const QString &text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || u == 0x85 || u == 0x2028 || u == 0x2029;
    });
}

} // namespace

std::optional<QString> InstallConfig::validateDomain(const std::optional<QString> &value) {
    const QString domain = trimWhiteSpace(value.value_or(QString()));
    if (domain.isEmpty())
        return QStringLiteral("PBX Domain is required");
    if (hasUnpassableCharacter(domain))
        return QStringLiteral("PBX Domain contains a line break or control character");
    if (domain.size() > maxDomainLength)
        return QStringLiteral("PBX Domain is too long \u2014 at most %1 characters")
            .arg(maxDomainLength);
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
    if (hasUnpassableCharacter(key))
        return QStringLiteral(
            "Auth key contains a line break or control character \u2014 paste the key again");
    if (key.size() > maxAuthKeyLength)
        return QStringLiteral("Auth key is too long \u2014 at most %1 characters")
            .arg(maxAuthKeyLength);
    if (key.size() < 8)
        return QStringLiteral("Auth key looks too short \u2014 paste the full key");
    return std::nullopt;
}

} // namespace orvak
