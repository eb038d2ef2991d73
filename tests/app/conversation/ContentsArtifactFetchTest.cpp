// Artifacts of another machine made local through its daemon, against a real tolvand: the first
// open downloads into the verified cache, a later one reads the copy without asking the daemon, a
// damaged copy is fetched anew, and the failures say why (no source machine, a machine whose
// link grants no artifacts, an identifier the daemon does not hold).

#include "app/CountedChannels.hpp"
#include "app/conversation/ContentsArtifactDaemon.hpp"
#include "core/records/ArtifactCache.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace contentsartifactfetchtest {

using namespace tolvan;
using Refused = LocalFiles::Refused;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

MessageAttachment artifact(std::optional<std::string> id, std::optional<std::string> machine) {
    MessageAttachment a;
    a.kind = MessageAttachment::Kind::file;
    a.label = "report.bin";
    a.artifactID = std::move(id);
    a.machine = std::move(machine);
    return a;
}

std::string reasonOf(const std::variant<std::string, Refused>& fetched) {
    return std::holds_alternative<Refused>(fetched) ? std::get<Refused>(fetched).reason : "";
}

TEST(ContentsArtifactFetch, AnArtifactIsFetchedOnceIntoTheVerifiedCacheAndFetchedAgainWhenDamaged) {
    contentstest::ArtifactDaemon daemon;
    ASSERT_TRUE(daemon.linkTakesArtifacts());
    apptest::DaemonFleet& linked = *daemon.linked;
    e2e::System& system = *daemon.system;

    // More than one piece, with bytes of every value, so a piece boundary or a text conversion
    // shows as a difference.
    std::string bytes;
    for (int i = 0; i < int(ArtifactFetch::kChunkBytes) + 5000; ++i)
        bytes.push_back(char(i * 7 % 256));
    const std::string id = daemon.hold(bytes, "report.bin");
    ASSERT_FALSE(id.empty());

    // Where it comes from: the attachment's machine, else the pane's; neither is refused.
    struct SourceCase {
        std::optional<std::string> machine;
        std::string pane;
        std::string expected; // machine, or the refusal
        bool opener;
    };
    const std::vector<SourceCase> sources{
        {linked.name, "", linked.name, true},
        {std::nullopt, linked.name, linked.name, true},
        {"", linked.name, linked.name, true},
        {"elsewhere", linked.name, "elsewhere", false},
        {std::nullopt, "", "The artifact has no source machine", false},
    };
    for (const SourceCase& c : sources) {
        auto found = ArtifactFetch::source(linked.fleet, artifact(id, c.machine), c.pane);
        if (auto* refused = std::get_if<Refused>(&found)) {
            EXPECT_EQ(refused->reason, c.expected);
            continue;
        }
        const auto& source = std::get<ArtifactFetch::Source>(found);
        EXPECT_EQ(source.machine, c.expected);
        EXPECT_EQ(source.artifactID, id);
        EXPECT_EQ(source.opener != nullptr, c.opener) << c.expected;
    }

    // A machine that is not in the fleet (or whose link grants no artifacts) has nothing to
    // fetch with.
    auto elsewhere = std::get<ArtifactFetch::Source>(
        ArtifactFetch::source(linked.fleet, artifact(id, "elsewhere"), ""));
    EXPECT_EQ(reasonOf(ArtifactFetch::fetch(elsewhere)),
              "Update this machine’s Tolvan to fetch artifacts");

    auto counts = std::make_shared<apptest::ChannelCounts>();
    ArtifactFetch::Source source{
        linked.name, id,
        std::make_shared<apptest::CountedOpener>(system.daemon().socket(), counts)};
    auto first = ArtifactFetch::fetch(source);
    ASSERT_TRUE(std::holds_alternative<std::string>(first)) << reasonOf(first);
    const std::string path = std::get<std::string>(first);
    EXPECT_EQ(contents(path), bytes);
    EXPECT_EQ(path.rfind(Attachments::cacheDirectory(), 0), 0u) << path;
    EXPECT_EQ(counts->count("artifact.get"), 2u);

    // The copy is read again without a call, even once the link no longer grants artifacts.
    EXPECT_EQ(ArtifactFetch::fetch(source), first);
    EXPECT_EQ(ArtifactFetch::fetch({linked.name, id, nullptr}), first);
    EXPECT_EQ(counts->count("artifact.get"), 2u);

    // A copy changed on disk no longer has its digest: it is fetched anew.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "tampered";
    EXPECT_EQ(ArtifactFetch::fetch({linked.name, id, nullptr}),
              (std::variant<std::string, Refused>(
                  Refused{"Update this machine’s Tolvan to fetch artifacts"})));
    auto again = ArtifactFetch::fetch(source);
    ASSERT_TRUE(std::holds_alternative<std::string>(again)) << reasonOf(again);
    EXPECT_EQ(contents(std::get<std::string>(again)), bytes);
    EXPECT_EQ(counts->count("artifact.get"), 4u);

    // An identifier the daemon does not hold fails with the daemon's reason and leaves no copy.
    const std::string unknown(64, 'a');
    const std::string reason =
        reasonOf(ArtifactFetch::fetch({linked.name, unknown, source.opener}));
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason, "Update this machine’s Tolvan to fetch artifacts");
    EXPECT_FALSE(Attachments::cachePath(linked.name, unknown));
}

} // namespace contentsartifactfetchtest
