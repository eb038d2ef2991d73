// Phone device access with stand-in tools (small shell scripts in a temporary folder for ssh,
// ssh-keyscan, tailscale and the multiplexer): the machine records, the tailnet and ssh lookups,
// and the authorizer's local file, remote script and refusals.

#ifdef TOLVAN_WITH_APP

#include "app/shell/PhoneDeviceAccess.hpp"
#include "app/ScriptedDaemon.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace tolvan;
using apptest::TempDir;

namespace {

// Runs the phone access functions against small shell scripts, so that no real machine is
// contacted. Each test builds its own rig, may replace one of its tools, and passes the tool set
// to the function under test. The panex script lists the machines, the ssh script gives their
// addresses and home folders, and the ssh-keyscan script gives their host keys. Results are read
// from the return values, from authorized_keys under the rig's home, and from ssh.log, where the
// ssh script appends the arguments of each call.
struct ToolRig {
    TempDir dir;
    PhoneDeviceAccess::Tools tools;

    ToolRig() {
        std::filesystem::create_directory(dir.path() + "/home");
        // The script depends on argument positions: with -G the host is the second argument,
        // otherwise the host is the fifth and the remote command the sixth. A change in the
        // options passed before the host would make these cases miss. The spaces around the home
        // path are there so that a test can see them trimmed.
        tools.ssh = script("ssh", R"(echo "$@" >> "$(dirname "$0")/ssh.log"
case "$1" in
  -G) case "$2" in
        studio) printf 'user alice\nhostname studio.example.com\nport 2222\n' ;;
        box) printf 'hostname box.lan\nport nope\n' ;;
        *) exit 255 ;;
      esac ;;
  *) case "$6" in
       "echo \$HOME") [ "$5" = down ] && exit 255; echo "  /home/$5  " ;;
       *) [ "$5" = down ] && exit 255; exit 0 ;;
     esac ;;
esac)");
        // The scanned host is expected as the seventh argument. Studio answers with a comment line
        // alone, which gives a successful scan without any key.
        tools.sshKeyscan = script("ssh-keyscan", R"(case "$7" in
  127.0.0.1) printf '# 127.0.0.1:22 SSH-2.0\n127.0.0.1 ssh-ed25519 AAAAlocal\n' ;;
  studio.example.com) printf '# only comments\n' ;;
  *) printf '%s ssh-ed25519 AAAAremote\n' "$7" ;;
esac)");
        // Nothing exists at this path, so a rig starts without a tailnet until a test puts a
        // script here.
        tools.tailscale = {dir.path() + "/missing-tailscale"};
        // Fields are separated by tabs: the second is the label, the third the ssh destination,
        // the last the state. Between them the rows cover a destination with a scheme, a plain
        // one, an unreachable one and a disabled one.
        tools.panex = script(
            "panex",
            R"(printf 'm1\tstudio\tssh://studio\tw\tenabled\nm2\tbox\tbox\tw\tenabled\nm3\tdown\tdown\tw\tenabled\nm4\told\told\tw\tdisabled\n')");
        tools.home = dir.path() + "/home";
        tools.user = "me";
        tools.localMachineName = "here";
        tools.interfaceAddress = [] { return std::nullopt; };
    }
    // The unnamed stream is closed at the end of its statement, so the script is complete on disk
    // before it is made executable. Reusing a name overwrites the earlier script.
    std::string script(const std::string& name, const std::string& body) {
        std::string path = dir.path() + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }
    // The log appears with the first ssh call, so a failed read means that ssh has not run and
    // gives an empty string.
    std::string sshLog() {
        try {
            return readFile(dir.path() + "/ssh.log");
        } catch (const std::exception&) {
            return "";
        }
    }
};

TEST(PhoneDeviceAccess, BridgeTargetsWithoutTailnet) {
    ToolRig rig;
    Date now = std::chrono::system_clock::now();
    auto machines = PhoneDeviceAccess::bridgeTargets(rig.tools, {"box"}, now);
    ASSERT_EQ(machines.size(), 2u) << "box excluded, down unreachable, old disabled";
    EXPECT_EQ(machines[0].label, "here");
    EXPECT_EQ(machines[0].target.host, "here");
    EXPECT_EQ(machines[0].target.user, "me");
    EXPECT_EQ(machines[0].target.command, rig.tools.home + "/.local/bin/tolvand bridge");
    EXPECT_EQ(machines[0].target.hostKey, "ssh-ed25519 AAAAlocal");
    EXPECT_EQ(machines[1].label, "studio");
    EXPECT_EQ(machines[1].target.host, "studio.example.com");
    EXPECT_EQ(machines[1].target.port, 2222);
    EXPECT_EQ(machines[1].target.user, "alice");
    EXPECT_EQ(machines[1].target.command, "/home/studio/.local/bin/tolvand bridge")
        << "the ssh:// prefix is dropped and the remote home trimmed";
    EXPECT_EQ(machines[1].target.hostKey, std::nullopt) << "only comment lines";
    EXPECT_EQ(machines[1].platform, "");
}

// STUDIO is lowercased, box-2.tail.ts.net. is cut at its first dot, and the third peer is dropped
// because it has no address.
TEST(PhoneDeviceAccess, TailnetNamesFindHostsByLabelNameOrPrefix) {
    ToolRig rig;
    rig.tools.tailscale = {rig.script("tailscale", R"(case "$1" in
  ip) echo " 100.64.0.9" ;;
  status) echo '{"Peer":{"a":{"HostName":"STUDIO","TailscaleIPs":["100.64.0.1"]},"b":{"DNSName":"box-2.tail.ts.net.","TailscaleIPs":["100.64.0.2"]},"c":{"HostName":"x"}}}' ;;
esac)")};
    auto names = PhoneDeviceAccess::tailnetNames(rig.tools);
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"box-2", "100.64.0.2"},
                                                         {"studio", "100.64.0.1"}}));
    EXPECT_EQ(PhoneDeviceAccess::tailnetAddress(rig.tools), " 100.64.0.9");
    auto machines = PhoneDeviceAccess::bridgeTargets(rig.tools, {}, Date{});
    ASSERT_EQ(machines.size(), 3u);
    EXPECT_EQ(machines[0].target.host, " 100.64.0.9");
    EXPECT_EQ(machines[1].target.host, "100.64.0.1") << "by the label, in any letter case";
    EXPECT_EQ(machines[2].target.host, "box.lan") << "no peer name is a prefix of \"box\"";
    EXPECT_EQ(machines[2].target.port, 22) << "a port that is no number";
}

TEST(PhoneDeviceAccess, ResolveRefusesOptionLikeDestinations) {
    ToolRig rig;
    EXPECT_FALSE(PhoneDeviceAccess::resolve(rig.tools, "-oProxyCommand=evil"));
    EXPECT_FALSE(PhoneDeviceAccess::resolve(rig.tools, "unknown"));
    // Box's ssh answer has no user line and a port that is not a number, so the user comes from
    // the tools and the port becomes 22.
    EXPECT_EQ(PhoneDeviceAccess::resolve(rig.tools, "box"),
              (PhoneDeviceAccess::SSHAddress{"box.lan", "me", 22}));
}

TEST(PhoneDeviceAccess, AuthorizeAddsARestrictedLineOnceHereAndRunsTheRemoteScript) {
    ToolRig rig;
    // Only studio is listed, because the unreachable machine of the default list would turn the
    // result false.
    rig.tools.panex = rig.script("panex2", R"(printf 'm1\tstudio\tssh://studio\tw\tenabled\n')");
    std::string file = rig.tools.home + "/.ssh/authorized_keys";
    // The old content has no final newline, so the new entry must first end that line or both keys
    // would run together.
    writePrivateFileAtomically(file, "ssh-rsa AAAAold old");
    // Only the first two fields of the key are kept: "extra" is dropped and the given name takes
    // its place.
    EXPECT_TRUE(PhoneDeviceAccess::authorize(rig.tools, "ssh-ed25519 AAAAphone extra",
                                             "tolvan-Ann's phone"));
    EXPECT_EQ(readFile(file), "ssh-rsa AAAAold old\nrestrict,command=\"" + rig.tools.home +
                                  "/.local/bin/tolvand bridge\" ssh-ed25519 AAAAphone "
                                  "tolvan-Ann's phone\n");
    struct stat info {};
    stat(file.c_str(), &info);
    // The mask removes the file type bits and leaves the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(rig.sshLog().find("studio mkdir -p ~/.ssh"), std::string::npos) << rig.sshLog();
    EXPECT_NE(rig.sshLog().find("grep -qF 'ssh-ed25519 AAAAphone'"), std::string::npos);

    // The entry is recognised by key type and key data, so a different name adds no second line
    // and the call still succeeds.
    EXPECT_TRUE(PhoneDeviceAccess::authorize(rig.tools, "ssh-ed25519 AAAAphone", "again"));
    EXPECT_EQ(readFile(file).find("again"), std::string::npos) << "a present key is kept as is";
}

TEST(PhoneDeviceAccess, AuthorizeRefusesUnsafeKeysAndNamesAndFailsOnAnUnreachableMachine) {
    ToolRig rig;
    // Each row breaks one rule. The key ends up inside single quotes in the remote script, and key
    // and name share one line of authorized_keys, so quotes, shell characters or a newline could
    // change what is run or stored. An apostrophe is refused in a key but accepted in a name, as
    // in "tolvan-Ann's phone".
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"ssh-ed25519 AAAA'x", "tolvan-phone"}, {"ssh-ed25519 AAAA;rm", "tolvan-phone"},
        {"ssh-ed25519 AAAA", "tolvan-\"phone"}, {"ssh-ed25519 AAAA", "tolvan-$(id)"},
        {"ssh-ed25519 AAAA", "tolvan-`id`"},    {"ssh-ed25519 AAAA", "tolvan-a\\b"},
        {"ssh-ed25519 AAAA", "tolvan-a\nb"},    {"", "tolvan-phone"},
    };
    for (const auto& [key, comment] : refused)
        EXPECT_FALSE(PhoneDeviceAccess::authorize(rig.tools, key, comment)) << key << comment;
    // Refusal comes before any effect: no local file is created and ssh is not called even once.
    EXPECT_FALSE(std::filesystem::exists(rig.tools.home + "/.ssh/authorized_keys"));
    EXPECT_EQ(rig.sshLog(), "");

    EXPECT_FALSE(PhoneDeviceAccess::authorize(rig.tools, "ssh-ed25519 AAAAok", "tolvan-phone"))
        << "the machine \"down\" does not answer";
    EXPECT_NE(rig.sshLog().find("box mkdir"), std::string::npos) << "the others are still tried";
    EXPECT_EQ(rig.sshLog().find("old mkdir"), std::string::npos) << "disabled links are not";

    // With no list of machines, the unreachable one no longer counts against the result.
    rig.tools.panex.reset();
    EXPECT_TRUE(PhoneDeviceAccess::authorize(rig.tools, "ssh-ed25519 AAAAok", "tolvan-phone"))
        << "no multiplexer: this computer only";
}

} // namespace

#endif
