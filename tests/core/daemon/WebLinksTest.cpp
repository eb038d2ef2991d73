// Finding web addresses in agent output, recognising this machine's, and rewriting them through
// a relayed port.

#include "core/daemon/WebLinks.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace {

/// Each link as "covered text => address".
std::vector<std::string> found(std::string_view text) {
    // Offsets count bytes from the start of `text` and `end` is one past the link: in
    // "localhost:3000, ready" the link spans 14 bytes, without the comma.
    std::vector<std::string> out;
    for (const WebLink& link : WebLinks::find(text))
        out.push_back(std::string(text.substr(link.start, link.end - link.start)) + " => " +
                      link.url);
    return out;
}

} // namespace

TEST(WebLinks, FindsSchemeAndBareLocalAddresses) {
    struct Case {
        std::string text;
        // Expected links in the order found; an empty list means that nothing in the text may be
        // taken for a link.
        std::vector<std::string> links;
    };
    std::vector<Case> cases{
        {"Open http://localhost:5173/.", {"http://localhost:5173/ => http://localhost:5173/"}},
        {"Server on localhost:3000, ready", {"localhost:3000 => http://localhost:3000"}},
        {"http://localhost:3000", {"http://localhost:3000 => http://localhost:3000"}},
        {"(see http://10.0.0.5/a_(b)).", {"http://10.0.0.5/a_(b) => http://10.0.0.5/a_(b)"}},
        {"(http://10.0.0.5/x)", {"http://10.0.0.5/x => http://10.0.0.5/x"}},
        {"http://10.0.0.5/f(1)", {"http://10.0.0.5/f(1) => http://10.0.0.5/f(1)"}},
        {"*http://10.0.0.5*", {"http://10.0.0.5 => http://10.0.0.5"}},
        {"1http://a.dev <https://b.dev/x?y=1#z>",
         {"http://a.dev => http://a.dev", "https://b.dev/x?y=1#z => https://b.dev/x?y=1#z"}},
        // A bare address inside a scheme link's query is a link of its own, after it.
        {"go http://x.dev/?to=localhost:8080 now",
         {"http://x.dev/?to=localhost:8080 => http://x.dev/?to=localhost:8080",
          "localhost:8080 => http://localhost:8080"}},
        {"on 0.0.0.0:8000 and 127.0.0.1:9000/api; then",
         {"0.0.0.0:8000 => http://0.0.0.0:8000",
          "127.0.0.1:9000/api => http://127.0.0.1:9000/api"}},
        {"caf\xC3\xA9 l\xC3\xA0 http://h.dev/\xC3\xA9t\xC3\xA9 ok",
         {"http://h.dev/\xC3\xA9t\xC3\xA9 => http://h.dev/\xC3\xA9t\xC3\xA9"}},
        {"mylocalhost:3000 10.0.0.0:80 user@localhost:22 a/localhost:1 x-localhost:2", {}},
        {"localhost:123456 localhost: localhost:x", {}},
        {"HTTP://10.0.0.5 https:// xhttp://a.dev http:/a.dev \xC3\xA9http://a.dev", {}},
        {"http://a.dev/{bad} http://[zz]/ http://a.dev:99999/", {}},
    };
    // Comparing whole lists also catches surplus links and a wrong order.
    for (const Case& c : cases)
        EXPECT_EQ(found(c.text), c.links) << c.text;
}

TEST(WebLinks, LocalTargetsAndRelayedAddresses) {
    struct Target {
        std::string address;
        // Host and port to connect to on this machine, or nullopt when the address is not local or
        // not a web address.
        std::optional<std::pair<std::string, int>> target;
    };
    std::vector<Target> targets{
        {"http://0.0.0.0:8080", std::pair<std::string, int>{"localhost", 8080}},
        {"https://app.localhost", std::pair<std::string, int>{"localhost", 443}},
        {"http://[::1]:9000", std::pair<std::string, int>{"::1", 9000}},
        {"HTTP://LOCALHOST/x", std::pair<std::string, int>{"localhost", 80}},
        {"http://127.0.0.2:81", std::pair<std::string, int>{"127.0.0.2", 81}},
        {"http://192.168.1.2:80", std::nullopt},
        {"ftp://localhost", std::nullopt},
        {"http://localhost.evil.dev", std::nullopt},
        {"not an address", std::nullopt},
    };
    for (const Target& t : targets)
        EXPECT_EQ(WebLinks::localTarget(t.address), t.target) << t.address;

    struct Rewrite {
        std::string address;
        int port;
        std::string result;
    };
    std::vector<Rewrite> rewrites{
        {"http://[::1]:9000/x", 61001, "http://localhost:61001/x"},
        {"http://127.0.0.1:3000", 61002, "http://127.0.0.1:61002"},
        {"https://localhost:5173/app?x=1#top", 61000, "https://localhost:61000/app?x=1#top"},
        {"http://0.0.0.0/", 61003, "http://localhost:61003/"},
        {"http://web.localhost:80/", 61004, "http://web.localhost:61004/"},
        {"no address", 61005, "no address"},
    };
    for (const Rewrite& r : rewrites)
        EXPECT_EQ(WebLinks::url(r.address, r.port), r.result) << r.address;
}
