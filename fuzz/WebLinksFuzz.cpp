#include "core/daemon/WebLinks.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Links found in any text lie inside it, in order; each address reads again as itself; a local
// target rewritten through a port stays local and names that port.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t previous = 0;
    for (const tolvan::WebLink& link : tolvan::WebLinks::find(text)) {
        if (link.start < previous || link.end <= link.start || link.end > text.size())
            std::abort();
        previous = link.start;
        auto address = tolvan::WebAddress::parse(link.url);
        if (!address || address->text() != link.url)
            std::abort();
        if (text.substr(link.start).starts_with("http") && address->host.empty())
            std::abort();
        if (auto target = tolvan::WebLinks::localTarget(link.url)) {
            std::string relayed = tolvan::WebLinks::url(link.url, 61000);
            auto again = tolvan::WebLinks::localTarget(relayed);
            if (!again || again->second != 61000)
                std::abort();
        }
    }
    // Writing an address back may drop what does not change it (an empty port), and reads as
    // the same address.
    if (auto address = tolvan::WebAddress::parse(text))
        if (tolvan::WebAddress::parse(address->text()) != address)
            std::abort();
    return 0;
}
