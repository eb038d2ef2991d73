// How machines are reached in a tailnet: tailnet addresses, dialable hosts, the repair of saved
// links, and the tailnet client's status read through a stand-in command.

#include "app/devices/MachineLinks.hpp"
#include "app/ScriptedDaemon.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tolvan;
using apptest::TempDir;

namespace machinelinkstest {

TEST(Tailnet, AddressesInsideTheTailnetRangeOnly) {
    struct Case {
        const char* text;
        bool tailnet;
    };
    const Case cases[] = {
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {"100.128.0.1", false},
        {"100.63.0.1", false},
        {"10.64.0.1", false},
        {"100.64.1", false},
        // Unreadable pieces are dropped before the numbers are counted.
        {"100.64.x.1.2", true},
        {"100..64.0.1", true},
        {"100.64.0.256", false},
        {"+100.64.0.1", true},
        {"100.64.0.1.5", false},
        {"", false},
        {"100.64.0.-1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tailnet::isTailnetAddress(c.text), c.tailnet) << c.text;
    // Whatever this computer has, a found address passes the test it was chosen by.
    if (auto address = Tailnet::interfaceAddress())
        EXPECT_TRUE(Tailnet::isTailnetAddress(*address));
}

TEST(MachineLinks, DialableHostsAreLettersMarksNumbersAndAFewSigns) {
    struct Case {
        std::string host;
        bool dialable;
    };
    const Case cases[] = {
        {"", false},
        {"build-box.tail1234.ts.net", true},
        {"192.168.1.20", true},
        {"[fe80::1%en0]:2222", true},
        {"my_host", true},
        {"build box", false},
        {"o'neil", false},
        {"me@host", false},
        {"host/path", false},
        {"host\tname", false},
        {"host\nname", false},
        {"host\xF0\x9F\x98\x80", false}, // an emoji
        {"caf\xC3\xA9-box", true},       // é as one letter
        {"cafe\xCC\x81-box", true},      // e and a combining acute accent
        {"\xD0\xBC\xD0\xB0\xD1\x88\xD0\xB8\xD0\xBD\xD0\xB0\xD9\xA3", true}, // Cyrillic and a digit
        {"\xCC\x81", true},                                                 // a lone combining mark
        {"host\xFF", false},                                                // not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(MachineLinks::isDialable(c.host), c.dialable) << c.host;
}

TEST(MachineLinks, RepairGivesBadHostsTheLabelAndTheTailnetDomain) {
    auto link = [](std::string label, std::string host) {
        CloudMachine machine;
        machine.label = std::move(label);
        machine.target.host = std::move(host);
        machine.target.port = 2222;
        machine.target.user = "me";
        machine.target.command = "/usr/bin/tolvand bridge";
        machine.platform = "linux";
        return machine;
    };
    auto hosts = [](const std::vector<CloudMachine>& machines) {
        std::vector<std::string> out;
        for (const auto& machine : machines)
            out.push_back(machine.target.host);
        return out;
    };
    auto repaired =
        MachineLinks::repaired({link("Build Box", ""), link("mini", "mini.tail1234.ts.net"),
                                link("Web", "a/b"), link("Other", "other.tail9.ts.net")});
    EXPECT_EQ(hosts(repaired),
              (std::vector<std::string>{"build-box.tail1234.ts.net", "mini.tail1234.ts.net",
                                        "web.tail1234.ts.net", "other.tail9.ts.net"}));
    // Only the host changes.
    EXPECT_EQ(repaired[0].target.port, 2222);
    EXPECT_EQ(repaired[0].target.user, "me");
    EXPECT_EQ(repaired[0].label, "Build Box");
    EXPECT_EQ(repaired[0].platform, "linux");

    EXPECT_EQ(hosts(MachineLinks::repaired({link("Build Box", ""), link("x", "10.0.0.2")})),
              (std::vector<std::string>{"build-box", "10.0.0.2"}));
    // A tailnet-looking host that is itself not dialable lends no domain.
    EXPECT_EQ(hosts(MachineLinks::repaired({link("A b", "bad host.t.ts.net"), link("C", "")})),
              (std::vector<std::string>{"a-b", "c"}));
    EXPECT_TRUE(MachineLinks::repaired({}).empty());
}

struct StandIn {
    TempDir dir;
    std::string script(const std::string& name, const std::string& body) {
        std::string path = dir.path() + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
};

TEST(Tailnet, TheClientsJsonStatusOrWhyThereIsNone) {
    StandIn standIn;
    const std::string running =
        standIn.script("tailscale", R"(test "$1 $2" = "status --json" || exit 2
cat <<'JSON'
{"BackendState":"Running","Self":{"DNSName":"mini.tail1234.ts.net.","TailscaleIPs":["fd7a:115c::1","100.101.102.103"]},
 "CurrentTailnet":{"MagicDNSSuffix":"tail1234.ts.net"}}
JSON)");
    auto reading = Tailnet::read({standIn.dir.path() + "/missing", running});
    ASSERT_TRUE(reading.status);
    EXPECT_EQ(reading.status->address, "100.101.102.103");
    EXPECT_EQ(reading.status->dnsName, "mini.tail1234.ts.net");
    EXPECT_EQ(reading.status->domain, "tail1234.ts.net");
    EXPECT_EQ(reading.row(), "tailnet 100.101.102.103 \u00B7 mini.tail1234.ts.net");

    // A stopped client still prints its status, and exits 1.
    const std::string stopped = standIn.script(
        "stopped", R"(echo '{"BackendState":"Stopped","Self":{"TailscaleIPs":[]}}'; exit 1)");
    EXPECT_EQ(Tailnet::read({stopped}).row(), "Tailnet client installed but not connected");

    const std::string garbage = standIn.script("garbage", "echo 'not json'");
    EXPECT_EQ(Tailnet::read({garbage}).row(), "The tailnet client gave no status");

    EXPECT_EQ(Tailnet::read({standIn.dir.path() + "/missing"}).row(),
              "No tailnet client installed");
    // A file that is not executable does not count as a client.
    std::ofstream(standIn.dir.path() + "/plain") << "{}";
    EXPECT_EQ(Tailnet::read({standIn.dir.path() + "/plain"}).row(), "No tailnet client installed");

    // A client that hangs is given up on at the bound, far from a normal answer's time.
    const std::string hangs = standIn.script("hangs", "exec sleep 600");
    EXPECT_EQ(Tailnet::read({hangs}, std::chrono::milliseconds(300)).row(),
              "The tailnet client gave no status in time");
}

} // namespace machinelinkstest
