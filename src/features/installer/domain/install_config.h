// The two values the administrator types, and their validation.
#pragma once

#include <QString>

#include <optional>

namespace orvak {

// Example customer sub-domain shown as the field hint and in the validation message.
inline constexpr char16_t examplePbxDomain[] = u"yourcompany.orvak.cloud";

class InstallConfig {
public:
    InstallConfig(QString pbxDomain, QString authKey)
        : m_pbxDomain(std::move(pbxDomain)), m_authKey(std::move(authKey)) {}

    const QString &pbxDomain() const { return m_pbxDomain; }
    const QString &authKey() const { return m_authKey; }

    // The longest values accepted: a DNS name has at most 253 characters; a key is kept far below
    // what a command line can carry (32,767 characters on Windows).
    static constexpr qsizetype maxDomainLength = 253;
    static constexpr qsizetype maxAuthKeyLength = 4096;

    // Each gives the message to show, or nothing when the value is acceptable.
    static std::optional<QString> validateDomain(const std::optional<QString> &value);
    static std::optional<QString> validateAuthKey(const std::optional<QString> &value);

    bool operator==(const InstallConfig &) const = default;

private:
    QString m_pbxDomain;
    QString m_authKey;
};

} // namespace orvak
