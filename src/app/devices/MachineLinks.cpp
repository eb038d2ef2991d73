/*
 * Works out how machines are reached over a tailnet: which address is this computer's own, what
 * the client's JSON status says, and which host a saved link gets when its own cannot be dialled.
 * The interface scan and the status parser share one test for the tailnet range, and both keep the
 * first address that passes it. Running the client ends in a Reading with either a status or a
 * problem text, which row() turns into one line. Link repair starts no process and works from the
 * saved hosts and labels alone. Nothing is kept between calls.
 */
#include "app/devices/MachineLinks.hpp"

#include "platform/Files.hpp"
#include "platform/ICUText.hpp"
#include "platform/Process.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cctype>
#include <charconv>

namespace tolvan {

namespace machine_links {

/// A piece read the way a platform's integer parsing reads an unsigned byte: an optional sign,
/// then decimal digits only, 0 to 255.
std::optional<int> byteValue(std::string_view piece) {
    // The sign is taken off by hand because std::from_chars does not accept a leading plus. So
    // "+7" reads as 7, while "-5" and a lone "+" or "-" read as nothing.
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        bool negative = piece.front() == '-';
        piece.remove_prefix(1);
        if (negative) // "-0" reads as 0; any other negative number is out of range
            return !piece.empty() && piece.find_first_not_of('0') == std::string_view::npos
                       ? std::optional<int>(0)
                       : std::nullopt;
    }
    if (piece.empty())
        return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // from_chars stops at the first character that is not a digit, so the end is checked too:
    // "12a" would otherwise read as 12. A number too large for int comes back as an error, and
    // "256" fails the range.
    if (error != std::errc() || end != piece.data() + piece.size() || value < 0 || value > 255)
        return std::nullopt;
    return value;
}

// Works on a copy, so a host can be compared without regard to case and still keep its own
// spelling.
std::string lowerASCII(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string withoutFinalDot(std::string text) {
    // Takes off every dot at the end, not just one; a text made of dots alone becomes empty.
    while (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace machine_links

using namespace machine_links;

bool Tailnet::isTailnetAddress(std::string_view text) {
    std::vector<int> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t dot = text.find('.', start);
        std::string_view piece = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!piece.empty())
            if (auto value = byteValue(piece))
                numbers.push_back(*value);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return numbers.size() == 4 && numbers[0] == 100 && numbers[1] >= 64 && numbers[1] <= 127;
}

std::optional<std::string> Tailnet::interfaceAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so the pointer is tested before the
        // family is read. The skips stay inside the loop, so the list is still freed after it.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char host[1025] = {};
        // The numeric form only formats the address; without the flag a name lookup could block
        // here or return a host name, which the range test would refuse.
        if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof(host), nullptr, 0,
                          NI_NUMERICHOST) != 0)
            continue;
        if (isTailnetAddress(host))
            found = std::string(host);
    }
    ::freeifaddrs(list);
    return found;
}

std::optional<Tailnet::Status> Tailnet::Status::parse(std::string_view text) {
    // Malformed text gives nothing instead of throwing. Inside a valid object a missing member
    // just leaves its field unset, so a status can be running and still have no address.
    auto json = JSON::parse(text, std::nothrow);
    if (!json || !json->asObject())
        return std::nullopt;
    Status status;
    if (const auto* state = json->stringMember("BackendState"))
        status.running = *state == "Running";
    if (const JSON* self = json->member("Self"); self && self->asObject()) {
        // The list may mix IPv6 with IPv4 addresses: the range test passes over an IPv6 one, and
        // the check of status.address keeps the first match.
        if (const auto* ips = self->arrayMember("TailscaleIPs"))
            for (const JSON& ip : *ips)
                if (const auto* address = ip.asString();
                    address && isTailnetAddress(*address) && !status.address)
                    status.address = std::string(*address);
        if (const auto* dns = self->stringMember("DNSName"); dns && !dns->empty())
            status.dnsName = withoutFinalDot(std::string(*dns));
    }
    // The domain is sought in three places, a later one counting only while the earlier ones gave
    // none: the current tailnet's suffix, the top-level suffix, then the DNS name after its first
    // dot, so "mini.tail1234.ts.net" gives "tail1234.ts.net".
    if (const JSON* tailnet = json->member("CurrentTailnet"); tailnet && tailnet->asObject())
        if (const auto* suffix = tailnet->stringMember("MagicDNSSuffix");
            suffix && !suffix->empty())
            status.domain = withoutFinalDot(std::string(*suffix));
    if (const auto* suffix = json->stringMember("MagicDNSSuffix");
        suffix && !suffix->empty() && !status.domain)
        status.domain = withoutFinalDot(std::string(*suffix));
    if (!status.domain && status.dnsName)
        if (auto dot = status.dnsName->find('.'); dot != std::string::npos)
            status.domain = status.dnsName->substr(dot + 1);
    return status;
}

std::string Tailnet::Reading::row() const {
    if (!status)
        return problem;
    // Tested before the address, since parse() fills the two independently: a stopped client that
    // still lists an address is shown as not connected.
    if (!status->running)
        return "Tailnet client installed but not connected";
    if (!status->address)
        return "Tailnet connected without an IPv4 address";
    std::string text = "tailnet " + *status->address;
    if (status->dnsName)
        text += " \u00B7 " + *status->dnsName;
    return text;
}

std::vector<std::string> Tailnet::standardClients() {
    return {"/usr/bin/tailscale", "/usr/local/bin/tailscale", "/usr/sbin/tailscale"};
}

Tailnet::Reading Tailnet::read(const std::vector<std::string>& clients,
                               std::chrono::milliseconds timeout) {
    // The first executable client decides the answer, because each path after this check returns;
    // a later client is tried only when the earlier ones are not executable files.
    for (const auto& client : clients) {
        if (!isExecutableFile(client))
            continue;
        Process process(client, {"status", "--json"});
        process.setStandardOutput(Process::Output::pipe);
        process.setStandardError(Process::Output::null);
        try {
            process.start();
        } catch (const std::exception& error) {
            return {std::nullopt,
                    "The tailnet client could not start: " + std::string(error.what())};
        }
        std::string output;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // The time left is worked out anew on each pass, so the timeout bounds the whole
            // answer and not each read: output arriving in small pieces cannot stretch it.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                process.terminate();
                process.wait();
                return {std::nullopt, "The tailnet client gave no status in time"};
            }
            auto result = process.readOutput(output, left);
            if (result == Process::ReadResult::ended)
                break;
        }
        process.wait(); // `tailscale status` exits 1 when stopped yet still prints its JSON
        if (auto status = Status::parse(output))
            return {status, ""};
        return {std::nullopt, "The tailnet client gave no status"};
    }
    return {std::nullopt, "No tailnet client installed"};
}

bool MachineLinks::isDialable(std::string_view host) {
    if (host.empty())
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(host.data());
    const auto length = static_cast<std::int32_t>(host.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves i past one scalar, so the loop has no step of its own, and sets c negative
        // on malformed UTF-8.
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
        constexpr std::uint32_t alphanumeric = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
        if ((U_GET_GC_MASK(c) & alphanumeric) != 0)
            continue;
        // The range test has to come before the cast to char: U+202E, cut to its low byte 0x2E,
        // would otherwise pass as ".".
        if (c > 0x7f ||
            std::string_view(".-:_[]%").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

std::vector<CloudMachine> MachineLinks::repaired(const std::vector<CloudMachine>& machines) {
    std::optional<std::string> domain;
    for (const auto& machine : machines) {
        const std::string& host = machine.target.host;
        // The host must be dialable as well, so that a malformed one cannot hand its domain on to
        // the repaired links.
        if (isDialable(host) && endsWith(lowerASCII(host), ".ts.net")) {
            if (auto dot = host.find('.'); dot != std::string::npos)
                domain = host.substr(dot + 1);
            break;
        }
    }
    std::vector<CloudMachine> out = machines;
    for (auto& machine : out) {
        if (isDialable(machine.target.host))
            continue;
        // The label's lower case in every script, as a reader of the label expects.
        std::string host =
            text::toUTF8(text::fromUTF8(machine.label).toLower(icu::Locale::getRoot()));
        for (char& c : host)
            if (c == ' ')
                c = '-';
        if (domain)
            host += "." + *domain;
        // With a first tailnet host "mini.tail1234.ts.net", the label "Living Room" becomes
        // "living-room.tail1234.ts.net"; with no such host it stays "living-room".
        machine.target.host = std::move(host);
    }
    return out;
}

} // namespace tolvan
