/*
 * Finds web addresses in running text, and rewrites addresses of local servers so they can be
 * reached through another port. WebAddress::parse splits an address into checked parts and text()
 * joins them again; the functions in WebLinks all go through that pair. find() scans the text once
 * for http and https addresses and once for bare local ones, then puts both in text order.
 * Positions are byte offsets into UTF-8 text, and no state is kept between calls.
 */
#include "core/daemon/WebLinks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tolvan {

namespace {

// ASCII only and independent of the locale. Letters of other scripts matter only next to an
// address, where ICU judges them.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelimiter(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

/// Whether every character of a part is allowed in it: unreserved, sub-delimiters, `extra`,
/// "%" with two hexadecimal digits, or any byte of a non-ASCII character (the address keeps
/// those as they are, as a browser would show them).
bool allowed(std::string_view part, std::string_view extra) {
    for (std::size_t i = 0; i < part.size(); ++i) {
        char c = part[i];
        if (static_cast<unsigned char>(c) >= 0x80 || isUnreserved(c) || isSubDelimiter(c) ||
            extra.find(c) != std::string_view::npos)
            continue;
        // Both digits must lie inside the part: "%41" passes, while "%4" at the end is refused.
        if (c == '%' && i + 2 < part.size() && isHex(part[i + 1]) && isHex(part[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// Changes ASCII letters only, so the bytes of other UTF-8 characters stay intact.
std::string lowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

/// The host lower-cased without the brackets of an IPv6 literal.
std::string bareHost(std::string_view host) {
    std::string out = lowercased(host);
    // "[::1]" becomes "::1", the form localTarget and url compare with.
    while (!out.empty() && out.front() == '[')
        out.erase(out.begin());
    while (!out.empty() && out.back() == ']')
        out.pop_back();
    return out;
}

/// The code point that ends just before `at`; 0 at the start of the text.
UChar32 previousCharacter(std::string_view text, std::size_t at) {
    if (at == 0)
        return 0;
    int32_t i = static_cast<int32_t>(at);
    UChar32 c = 0;
    // Steps back over a whole code point, so an accented letter before an address is seen as a
    // letter and not as its last byte.
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, i, c);
    return c;
}

// Quotes and angle brackets often wrap an address in text. The apostrophe ends one here although
// allowed() would accept it inside a part.
bool endsAddress(UChar32 c) {
    return u_isUWhiteSpace(c) || c == '<' || c == '>' || c == '"' || c == '\'' || c == '`';
}

std::size_t count(std::string_view text, char c) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

/// Where an address that starts at `start` ends: at whitespace or a character that cannot be
/// part of it, less trailing punctuation and closing brackets it did not open.
std::size_t addressEnd(std::string_view text, std::size_t start) {
    std::size_t end = start;
    while (end < text.size()) {
        int32_t i = static_cast<int32_t>(end);
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()),
                c);
        if (endsAddress(c))
            break;
        end = static_cast<std::size_t>(i);
    }
    while (end > start) {
        char last = text[end - 1];
        std::string_view candidate = text.substr(start, end - start);
        bool unmatched = (last == ')' && count(candidate, '(') < count(candidate, ')')) ||
                         (last == ']' && count(candidate, '[') < count(candidate, ']'));
        if (std::string_view(".,;:!?*_").find(last) == std::string_view::npos && !unmatched)
            break;
        --end;
    }
    return end;
}

/// The start of the next "http://" or "https://" at or after `from` that does not continue a
/// word.
std::optional<std::size_t> nextScheme(std::string_view text, std::size_t from) {
    while (from < text.size()) {
        std::size_t at = text.find("http", from);
        if (at == std::string_view::npos)
            return std::nullopt;
        // Moves on before the checks, so a rejected "http" is not found again.
        from = at + 4;
        if (u_isalpha(previousCharacter(text, at)))
            continue;
        std::string_view after = text.substr(at + 4);
        if (after.starts_with("://") || after.starts_with("s://"))
            return at;
    }
    return std::nullopt;
}

} // namespace

// Takes the parts off in a fixed order: scheme, fragment, query, authority, and what is left is
// the path. One part with a character it may not hold makes the whole result empty.
std::optional<WebAddress> WebAddress::parse(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0]))
        return std::nullopt;
    WebAddress address;
    address.scheme = std::string(text.substr(0, colon));
    for (char c : address.scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    std::string_view rest = text.substr(colon + 1);

    // The fragment must go before the query, because a "?" after "#" belongs to the fragment:
    // "a:b#c?d" has the fragment "c?d" and no query.
    if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        std::string_view fragment = rest.substr(hash + 1);
        if (!allowed(fragment, ":@/?"))
            return std::nullopt;
        // An empty fragment is stored as an empty string, not as absent, so text() writes the "#"
        // back. The query works the same way.
        address.fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
        std::string_view query = rest.substr(question + 1);
        if (!allowed(query, ":@/?"))
            return std::nullopt;
        address.query = std::string(query);
        rest = rest.substr(0, question);
    }
    // Without "//" the rest is all path, as in "mailto:a@b", and host, user and port stay unset.
    if (rest.starts_with("//")) {
        address.hasAuthority = true;
        rest = rest.substr(2);
        std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view user = authority.substr(0, at);
            if (!allowed(user, ":"))
                return std::nullopt;
            address.user = std::string(user);
            authority = authority.substr(at + 1);
        }
        std::string_view portText;
        // An IPv6 literal holds colons itself, so it must be cut out by its brackets before a port
        // is looked for.
        if (authority.starts_with("[")) {
            std::size_t close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            std::string_view literal = authority.substr(1, close - 1);
            if (literal.empty() || !std::all_of(literal.begin(), literal.end(), [](char c) {
                    return isHex(c) || c == ':' || c == '.';
                }))
                return std::nullopt;
            // The brackets stay in the host, so text() can append ":port" without ambiguity;
            // bareHost removes them for comparisons.
            address.host = std::string(authority.substr(0, close + 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty() && !after.starts_with(":"))
                return std::nullopt;
            portText = after.empty() ? after : after.substr(1);
        } else {
            std::size_t portColon = authority.find(':');
            std::string_view host = authority.substr(0, portColon);
            if (!allowed(host, ""))
                return std::nullopt;
            address.host = std::string(host);
            if (portColon != std::string_view::npos)
                portText = authority.substr(portColon + 1);
        }
        if (!portText.empty()) {
            int port = 0;
            auto [end, error] =
                std::from_chars(portText.data(), portText.data() + portText.size(), port);
            // from_chars stops at the first character that is not a digit, so the end check
            // refuses "80x" and "1:2". The digit check refuses "-0", which would otherwise pass as
            // port 0.
            if (error != std::errc() || end != portText.data() + portText.size() || port < 0 ||
                port > 65535 || !isDigit(portText.front()))
                return std::nullopt;
            address.port = port;
        }
    }
    if (!allowed(rest, ":@/"))
        return std::nullopt;
    address.path = std::string(rest);
    return address;
}

// Rebuilds the address from its parts. The port is written as a number, so "0080" comes back as
// "80".
std::string WebAddress::text() const {
    std::string out = scheme + ":";
    if (hasAuthority) {
        out += "//";
        if (user)
            out += *user + "@";
        out += host;
        if (port)
            out += ":" + std::to_string(*port);
    }
    out += path;
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

namespace WebLinks {

std::vector<WebLink> find(std::string_view text) {
    std::vector<WebLink> links;
    std::size_t from = 0;
    while (auto start = nextScheme(text, from)) {
        std::size_t end = addressEnd(text, *start);
        auto address = WebAddress::parse(text.substr(*start, end - *start));
        if (address && !address->host.empty())
            links.push_back({*start, end, address->text()});
        // Resuming at the end keeps an address nested in another's path from becoming a second
        // link, and the search always moves forward.
        from = end > *start ? end : *start + 1;
    }

    // Second scan: local servers written without a scheme, such as "localhost:3000/app". The colon
    // is part of each prefix because a port is required.
    static constexpr std::array<std::string_view, 3> prefixes{
        "localhost:", "127.0.0.1:", "0.0.0.0:"};
    for (std::string_view prefix : prefixes) {
        std::size_t search = 0;
        while (search < text.size()) {
            std::size_t at = text.find(prefix, search);
            if (at == std::string_view::npos)
                break;
            std::size_t afterPrefix = at + prefix.size();
            // Set before the checks below, so each continue goes on behind this prefix.
            search = afterPrefix;
            UChar32 before = previousCharacter(text, at);
            // After a letter, digit or one of these it belongs to a longer name, a scheme link
            // already found, an e-mail address or a file name.
            if (at > 0 && (u_isalpha(before) || u_isdigit(before) ||
                           (before < 0x80 && std::string_view("./@:-_").find(static_cast<char>(
                                                 before)) != std::string_view::npos)))
                continue;
            // A port has at most five digits. "localhost:123456" is dropped here;
            // "localhost:99999" gets through and is refused by parse, whose limit is 65535.
            std::size_t digits = 0;
            while (afterPrefix + digits < text.size() && isDigit(text[afterPrefix + digits]))
                ++digits;
            if (digits == 0 || digits > 5)
                continue;
            std::size_t end = addressEnd(text, at);
            if (end < afterPrefix + digits)
                continue;
            // The scheme is added to the stored address only; start and end still cover just the
            // characters in the text.
            std::string candidate = "http://" + std::string(text.substr(at, end - at));
            if (auto address = WebAddress::parse(candidate)) {
                links.push_back({at, end, address->text()});
                search = end;
            }
        }
    }
    // Links were gathered scheme by scheme and prefix by prefix, so they need sorting to follow
    // the text.
    std::stable_sort(links.begin(), links.end(),
                     [](const WebLink& a, const WebLink& b) { return a.start < b.start; });
    return links;
}

// Gives the host and port of an http or https address on this machine, and nothing for other
// addresses or text that does not parse.
std::optional<std::pair<std::string, int>> localTarget(std::string_view text) {
    auto address = WebAddress::parse(text);
    if (!address || !address->hasAuthority)
        return std::nullopt;
    std::string scheme = lowercased(address->scheme);
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    std::string host = bareHost(address->host);
    bool local = host == "localhost" || host.ends_with(".localhost") || host == "0.0.0.0" ||
                 host == "::1" || host.starts_with("127.");
    if (!local)
        return std::nullopt;
    int port = address->port.value_or(scheme == "https" ? 443 : 80);
    if (host == "0.0.0.0" || host.ends_with(".localhost"))
        host = "localhost";
    return std::pair{host, port};
}

std::string url(std::string_view text, int throughPort) {
    auto address = WebAddress::parse(text);
    // Text that is not an address with an authority comes back unchanged.
    if (!address || !address->hasAuthority)
        return std::string(text);
    std::string host = bareHost(address->host);
    // Only these two hosts are replaced. A name such as "app.localhost" is kept here, unlike in
    // localTarget.
    if (host == "0.0.0.0" || host == "::1")
        address->host = "localhost";
    address->port = throughPort;
    return address->text();
}

} // namespace WebLinks

} // namespace tolvan
