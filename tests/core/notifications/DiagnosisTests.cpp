/*
 * Checks the text that explains why devices cannot see each other. A build's cloud store name is
 * read from its signature data, device and machine reports are compared to give warnings, and the
 * handoff functions turn the same reports into text to copy, with private details removed. Times
 * are passed in as arguments, so age limits can be tested to the second. Most expectations are
 * exact strings, so a change of wording has to be made here too.
 */
#include "core/notifications/SetupHandoff.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace tolvan {
namespace diagnosis_tests {

using namespace std::chrono_literals;

Date at(long long seconds) {
    return Date(std::chrono::seconds(seconds));
}

// The platform and version are fixed, which is why a device named Phone appears in the documents
// below as "mac Phone, build 1.2".
DevicePresence presence(std::string id, std::string name, std::string store,
                        std::vector<DevicePresence::Link> links = {}) {
    return {std::move(id), std::move(name), "mac", "1.2", std::move(store), std::move(links)};
}

ConnectedDevice connected(DevicePresence p, bool isConnected = true) {
    return {std::move(p), isConnected, at(0)};
}

TEST(CloudStoreReading, ReadsTheEntitlementValue) {
    std::string key(CloudStoreReading::key);
    // The value is trimmed and lower-cased before use.
    EXPECT_EQ(CloudStoreReading::store(key + "<string> Production\n</string>"), "production");
    // Length limit: 63 characters are accepted, while 64 fall back to "development", the same
    // answer as for a missing key or an unclosed string element.
    EXPECT_EQ(CloudStoreReading::store(key + "<string>" + std::string(64, 'a') + "</string>"),
              "development");
    EXPECT_EQ(CloudStoreReading::store(key + "<string>" + std::string(63, 'a') + "</string>"),
              std::string(63, 'a'));
    EXPECT_EQ(CloudStoreReading::store(key + "<string>production"), "development");
    EXPECT_EQ(CloudStoreReading::store("nothing"), "development");
    // A file that cannot be read gives no value at all, so callers can tell it from a readable
    // file without the key, which gives the default in the text version.
    EXPECT_FALSE(CloudStoreReading::storeOfExecutable("/nonexistent/tolvan"));
    // The process number keeps test runs at the same time from sharing a file.
    std::string path = "/tmp/tolvan-signature-" + std::to_string(::getpid());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read back. The key sits among other bytes to show that it is searched for, not
    // expected at the start.
    std::ofstream(path) << "binary" << key << "<string>production</string>";
    EXPECT_EQ(CloudStoreReading::storeOfExecutable(path), "production");
    std::remove(path.c_str());
}

TEST(DeviceDiagnosis, AgeTexts) {
    EXPECT_EQ(DeviceDiagnosis::ago(at(0), at(59)), "just now");
    // A time in the future, as from a device whose clock runs ahead, reads as "just now" instead
    // of a negative age.
    EXPECT_EQ(DeviceDiagnosis::ago(at(60), at(0)), "just now");
    // Ages are rounded down: 3599 seconds is 59 whole minutes and does not become an hour.
    EXPECT_EQ(DeviceDiagnosis::ago(at(0), at(3599)), "59 min ago");
    EXPECT_EQ(DeviceDiagnosis::ago(at(0), at(7200)), "2 h ago");
    EXPECT_EQ(DeviceDiagnosis::ago(at(0), at(3 * 86400)), "3 d ago");
}

TEST(DeviceDiagnosis, Warnings) {
    auto me = presence("me", "Mac", "production");
    std::vector<DeviceDiagnosis::Machine> quiet{
        {"mini", true, std::nullopt, {connected(presence("p", "Phone", "production"))}}};
    // Without a date for the machine list there is nothing to measure, so no age warning is given.
    EXPECT_TRUE(DeviceDiagnosis::warnings(me, quiet, std::nullopt, at(0)).empty());
    // The limit is inclusive: 1200 seconds is still accepted and 1201 is the first late value. The
    // text says 20 min because 1201 / 60 is rounded down.
    EXPECT_TRUE(DeviceDiagnosis::warnings(me, quiet, at(0), at(1200)).empty());
    auto late = DeviceDiagnosis::warnings(me, quiet, at(0), at(1201));
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0], "The machine list in the cloud store was written 20 min ago; the hub "
                       "rewrites it every 5 minutes. Either the hub's Tolvan is not running, or it "
                       "uses a different cloud store from this computer (production).");

    // One failed link has a reason and the other has none, to cover both forms of the sentence.
    auto phone =
        presence("p", "Phone", "development",
                 {{"mini", "ssh", false, std::string("timeout")}, {"box", "ssh", false, {}}});
    // The phone is connected to both machines but must be reported once. This computer's own entry
    // gives no warning, and neither does Pad, whose store is "off", whether it is connected or
    // not.
    std::vector<DeviceDiagnosis::Machine> machines{
        {"mini",
         true,
         std::nullopt,
         {connected(me), connected(presence("q", "Pad", "off"), false), connected(phone)}},
        {"box",
         false,
         std::string("refused"),
         {connected(phone), connected(presence("q", "Pad", "off"))}}};
    // Warnings come in a fixed order: store mismatch, links that fail from other devices, then
    // machines this computer cannot reach. "Though this computer can" is added for mini, which is
    // reachable from here, and left out for box, which is not.
    auto warnings = DeviceDiagnosis::warnings(me, machines, std::nullopt, at(0));
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "Phone uses the development cloud store and this computer the production "
                  "cloud store, so machine lists and cards written by one never reach the "
                  "other.",
                  "Phone cannot reach mini at ssh, though this computer can: timeout.",
                  "Phone cannot reach box at ssh.", "This computer cannot reach box: refused."}));
}

// Reasons come from other programs and may already end in a full stop or question mark. Such an
// ending is kept as it is; a reason without one, like "refused", gets a full stop.
TEST(DeviceDiagnosis, AReasonThatEndsItsSentenceGetsNoSecondFullStop) {
    DevicePresence me = presence("me", "computer", "production", {});
    const struct {
        std::string problem;
        std::string warning;
    } cases[] = {
        {"Host key verification failed.", "This computer cannot reach far: Host key verification "
                                          "failed."},
        {"refused", "This computer cannot reach far: refused."},
        {"is it on?", "This computer cannot reach far: is it on?"},
    };
    for (const auto& c : cases) {
        std::vector<DeviceDiagnosis::Machine> machines{{"far", false, c.problem, {}}};
        EXPECT_EQ(DeviceDiagnosis::warnings(me, machines, std::nullopt, at(0)),
                  std::vector<std::string>{c.warning});
    }
}

TEST(SetupHandoff, CleaningAndCategories) {
    // Only the first line is kept, and runs of blanks and tabs become one space.
    EXPECT_EQ(SetupHandoff::clean(std::string("a \t b\nsecond"), "x"), "a b");
    std::string longName;
    while (longName.size() < 200)
        longName += "name part ";
    // The input is at least 200 characters long and is cut to 160.
    EXPECT_EQ(SetupHandoff::clean(longName, "x").size(), 160u);
    // A value that looks private is replaced as a whole by the caller's fallback; it is not partly
    // masked.
    EXPECT_EQ(SetupHandoff::clean(std::string("my password"), "unnamed"), "unnamed");
    // This has no telling word in it: a long unbroken run of letters and digits is enough to be
    // withheld.
    EXPECT_EQ(
        SetupHandoff::clean(std::string("abcdefghij0123456789abcdefghij0123456789"), "unknown"),
        "unknown");
    EXPECT_EQ(SetupHandoff::clean(std::nullopt, "fallback"), "fallback");
    EXPECT_TRUE(SetupHandoff::containsSensitiveMaterial("see https://user:pw@host/x"));
    EXPECT_TRUE(SetupHandoff::containsSensitiveMaterial("key sk-abcdefghijklmnop"));
    EXPECT_FALSE(SetupHandoff::containsSensitiveMaterial("plain words only"));

    // Matching ignores case, and the answer is one of a set of fixed phrases, so the original
    // message is not copied. A problem that is unknown or absent gets the general phrase.
    EXPECT_EQ(SetupHandoff::connectionProblemCategory(std::string("Connection REFUSED")),
              "connection refused");
    EXPECT_EQ(SetupHandoff::connectionProblemCategory(std::string("weird")), "connection failed");
    EXPECT_EQ(SetupHandoff::connectionProblemCategory(std::nullopt), "connection failed");
    // Private details are noted in the result, so the reader knows that something was left out.
    EXPECT_EQ(SetupHandoff::connectionProblemCategory(std::string("see https://h/x?a=b")),
              "connection failed with private details withheld");
}

TEST(SetupHandoff, ACheckIsCopiedAsWhatItIsAboutNotItsOwnWords) {
    using Check = SetupHandoff::SetupCheck;
    using Status = SetupHandoff::CheckStatus;
    struct Case {
        Check check;
        std::string detail;
    };
    // The order of the rules shows in these rows. A mention of ssh outweighs a panex title, and
    // "bearer" withholds the detail even when the status is ok. A title that matches nothing is
    // described by its status alone.
    for (const Case& c : std::vector<Case>{
             {{"panex version", "", Status::warning}, "panex protocol needs attention"},
             {{"panex version", "over ssh", Status::warning}, "Remote Login needs attention"},
             {{"Something", "a bearer value", Status::ok}, "diagnostic details withheld"},
             {{"Something", "fine", Status::blocked}, "setup check is blocked"},
             // The checklist's own rows about the cloud store.
             {{"Cloud store",
               "Signed in. The companion apps get this computer's agents through it.", Status::ok},
              "cloud store is available"},
             {{"Cloud store", "The cloud store isn't available right now.", Status::warning},
              "cloud store needs attention"},
             {{"Cloud store off in this build", "The companion apps won't see this computer.",
               Status::warning},
              "cloud store needs attention"}})
        EXPECT_EQ(SetupHandoff::setupCheckDetail(c.check), c.detail)
            << c.check.title << ": " << c.check.detail;
}

TEST(SetupHandoff, Documents) {
    SetupHandoff::Device device{"Mac", "mac", "local", "off"};
    // With no checks the document still has its section, filled with a line asking the reader to
    // run them first.
    auto setup = SetupHandoff::setupInstructions(device, {});
    EXPECT_EQ(
        setup,
        "Tolvan setup instructions\n\nAffected device:\n- mac Mac, build local, cloud store off\n\n"
        "Current setup checks:\n- No setup checks have been reported yet. Open setup and run "
        "Check Again before acting on this text.\n\nRelevant configuration:\n- Build: local\n"
        "- Cloud store: off\n\nIntended outcome:\n- The affected device has no blocked setup "
        "checks, can reach panex when required, and can publish or read Tolvan machines "
        "using the same cloud store as the other devices.\n\nVerification steps:\n1. Run "
        "Check Again in Tolvan setup on the affected device.\n2. Confirm no setup row is "
        "blocked.\n3. Open Devices and confirm the expected machines appear.\n4. Relaunch "
        "Tolvan on another device and confirm it sees the same machines.\n\nThis text is for "
        "copying only. It does not run a repair or send a message.");

    auto me = presence("me", "Mac", "production");
    // Empty input must read as "none" or "unknown" in each place, never as a blank.
    auto empty = SetupHandoff::repairRequest(me, {}, std::nullopt, at(0));
    EXPECT_NE(empty.find("\n- No machine list has been received on this device yet.\n"),
              std::string::npos);
    EXPECT_NE(empty.find("\n- Machines seen: none\n- Other devices observed: none\n- Machine list "
                         "age: unknown\n"),
              std::string::npos);
    // The text does not end in a newline, so pasting it adds no empty line.
    EXPECT_NE(empty.back(), '\n');

    // The machine is offline and its error is reduced to a category: "Operation timed out" becomes
    // "timed out". Phone is not connected, yet it is still listed among the observed devices.
    std::vector<DeviceDiagnosis::Machine> machines{
        {"mini",
         false,
         std::string("Operation timed out"),
         {connected(presence("p", "Phone", "production"), false)}}};
    auto repair = SetupHandoff::repairRequest(me, machines, std::nullopt, at(0));
    EXPECT_NE(
        repair.find("- This computer cannot reach mini. Connection error category: timed out.\n"),
        std::string::npos);
    EXPECT_NE(repair.find("- Machines seen: mini (offline)\n- Other devices observed: mac Phone, "
                          "build 1.2, cloud store production\n"),
              std::string::npos);

    machines = {{"mini", true, std::nullopt, {connected(presence("p", "Phone", "development"))}}};
    // The list is 1201 seconds old, just past the age limit, and Phone uses another store, so both
    // findings must appear, with the age first.
    auto apart = SetupHandoff::repairRequest(me, machines, at(0), at(1201));
    EXPECT_NE(
        apart.find("\n- The machine list in the cloud store was written 20 min ago; the hub "
                   "may not be running or may use a different cloud store from this computer.\n"
                   "- Phone uses the development cloud store while this computer uses "
                   "production.\n"),
        std::string::npos)
        << apart;
    EXPECT_NE(apart.find("\n- Every Tolvan device uses the same cloud store, can reach"),
              std::string::npos);
}

} // namespace diagnosis_tests
} // namespace tolvan
