/*
 * Builds share URLs from the sources of network mounts, and strips the user part from share URLs.
 * fromMountSource chooses a builder by file system type: SMB sources become smb URLs, NFS and
 * sshfs "host:path" sources become nfs and sftp URLs, and any other type gives none. Both builders
 * pass the host part through authority, which encodes any user part and rejects hosts holding
 * characters a host cannot, then percent-encode the path. stripUser checks a URL's scheme, drops
 * the authority's user part and lowers only the host.
 */
#include "PebblenookCore/Drives/ShareAddress.hpp"

#include "PebblenookCore/Catalog/Drive.hpp"

#include <cctype>

namespace pebblenook::ShareAddress {

namespace {

bool isOneOf(std::string_view type, std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (type == name) return true;
    }
    return false;
}

// Escapes every byte a URL path or user name cannot hold as it is.
std::string percentEncode(std::string_view text, std::string_view keep) {
    // Each escaped byte becomes '%' and two upper-case hex digits, high nibble first: a space,
    // 0x20, gives "%20".
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-._~").find(c) != std::string_view::npos ||
            keep.find(c) != std::string_view::npos) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    return out;
}

// ':' stays in userKeeps so "user:password" keeps its separator, while '@' and '/' inside a user
// name are escaped.
constexpr std::string_view pathKeeps = "/!$&'()*+,;=:@";
constexpr std::string_view userKeeps = "!$&'()*+,;=:";

// "user:password@host" -> encoded authority; the host keeps only what a host may hold.
std::optional<std::string> authority(std::string_view text) {
    std::string out;
    // The last '@' splits user from host, so "a@b@host" gives "a%40b@host".
    const auto at = text.rfind('@');
    if (at != std::string_view::npos) {
        out = percentEncode(text.substr(0, at), userKeeps) + "@";
        text = text.substr(at + 1);
    }
    // A source with nothing after its '@', such as "user@", has no host and gives none.
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (!std::isalnum(byte) && std::string_view("-._~[]:%").find(c) == std::string_view::npos) return std::nullopt;
        // The zone of a link-local address ("[fe80::1%eth0]") is written "%25" in a URL.
        out += c == '%' ? std::string("%25") : std::string(1, c);
    }
    return out;
}

std::optional<std::string> smb(std::string_view source) {
    std::string normal(source);
    // Backslashes become slashes so a Windows-style "\\server\share" reads as "//server/share".
    for (auto& c : normal) {
        if (c == '\\') c = '/';
    }
    std::string_view rest(normal);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    const auto host = authority(rest.substr(0, slash));
    if (!host) return std::nullopt;
    const auto path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    return "smb://" + *host + percentEncode(path, pathKeeps);
}

// "host:/path", "[v6]:/path" and, for sshfs, "user@host:path".
std::optional<std::string> hostColonPath(std::string_view scheme, std::string_view source) {
    std::size_t colon;
    const auto at = source.find('@');
    const auto hostStart = at == std::string_view::npos ? 0 : at + 1;
    // A bracketed IPv6 host holds colons of its own, so the separating colon is sought only after
    // ']'; an unclosed bracket gives none.
    if (hostStart < source.size() && source[hostStart] == '[') {
        const auto close = source.find(']', hostStart);
        if (close == std::string_view::npos) return std::nullopt;
        colon = source.find(':', close);
    } else {
        colon = source.find(':', hostStart);
    }
    if (colon == std::string_view::npos) return std::nullopt;
    const auto host = authority(source.substr(0, colon));
    if (!host) return std::nullopt;
    auto path = std::string(source.substr(colon + 1));
    // A relative sshfs path (or none) starts in the user's home folder, which
    // must not read as the server's root when the share is mounted again.
    if (path.empty() || path.front() != '/') path = "/~/" + path;
    return std::string(scheme) + "://" + *host + percentEncode(path, pathKeeps);
}

bool isSchemeCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

} // namespace

std::optional<std::string> fromMountSource(std::string_view type, std::string_view source) {
    if (isOneOf(type, {"cifs", "smb3"})) return smb(source);
    if (isOneOf(type, {"nfs", "nfs4"})) return hostColonPath("nfs", source);
    if (type == "fuse.sshfs") return hostColonPath("sftp", source);
    return std::nullopt;
}

std::optional<std::string> stripUser(std::string_view url) {
    if (!isValidURL(url)) return std::nullopt;
    const auto colon = url.find(':');
    // The scheme must start with a letter and hold only letters, digits, '+', '-' and '.' up to
    // the first colon; its case is kept.
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(url[i])) return std::nullopt;
    }
    std::string out(url.substr(0, colon + 1));
    auto rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return std::string(url);  // no authority, nothing to strip
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    auto authorityText = rest.substr(0, end);
    const auto remainder = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (const auto at = authorityText.rfind('@'); at != std::string_view::npos) authorityText.remove_prefix(at + 1);
    // The port stays as it is; only the host is folded to lower case.
    std::string host(authorityText);
    const auto portColon = host.rfind(':');
    // The last colon marks a port unless it lies inside brackets: "[FE80::1]:22" lowers up to that
    // colon, giving "[fe80::1]:22", while "[FE80::1]" is lowered whole.
    const auto hostEnd = (portColon != std::string::npos && host.find(']', portColon) == std::string::npos &&
                          !(host.front() == '[' && host.back() == ']'))
                             ? portColon
                             : host.size();
    for (std::size_t i = 0; i < hostEnd; ++i) host[i] = char(std::tolower(static_cast<unsigned char>(host[i])));
    out += "//" + host + std::string(remainder);
    return out;
}

} // namespace pebblenook::ShareAddress
