#pragma once
// A real tolvand linked to a headless fleet that holds artifacts, for the tests of fetching
// them, with this device's cache in a folder of the test's own (put back afterwards).

#include "app/DaemonFleet.hpp"
#include "app/conversation/contents/ArtifactFetch.hpp"
#include "core/daemon/client/DaemonClient.hpp"
#include "core/records/Attachments.hpp"
#include "e2e/Rig.hpp"

#include <memory>
#include <optional>
#include <string>

namespace contentstest {

struct CacheFolder {
    CacheFolder() : before(tolvan::Attachments::directoryOverride()) {
        tolvan::Attachments::setDirectoryOverride(scratch.path() + "/attachments");
    }
    ~CacheFolder() { tolvan::Attachments::setDirectoryOverride(before); }
    e2e::Scratch scratch;
    std::optional<std::string> before;
};

struct ArtifactDaemon {
    ArtifactDaemon() {
        e2e::writeFile(scenarios.path() + "/idle.json",
                       R"({"agent":"claude","title":"Notes","steps":[{"do":"finish"}]})");
        system = std::make_unique<e2e::System>(
            std::vector<e2e::PaneSpec>{e2e::agentPane("idle", scenarios.path() + "/idle.json")}, 4,
            1);
        system->daemon().start();
        linked = std::make_unique<apptest::DaemonFleet>(*system);
    }
    /// Runs the fleet until the daemon's link grants artifacts; false after 60 seconds.
    bool linkTakesArtifacts() {
        return linked->main->runUntil(
            [&] {
                tolvan::MachineState* state = linked->fleet.machine(linked->name);
                return state && state->link && state->link->takesArtifacts();
            },
            60);
    }
    /// Stores the bytes on the daemon's machine; their artifact identifier.
    std::string hold(const std::string& bytes, const std::string& name) {
        return tolvan::DaemonClient(linked->fleet.machine(linked->name)->opener())
            .uploadAttachmentData("held", bytes, name, "bin", std::nullopt, std::nullopt,
                                  tolvan::ArtifactFetch::kChunkBytes)
            .artifactID;
    }

    CacheFolder cache;
    e2e::Scratch scenarios;
    std::unique_ptr<e2e::System> system;
    std::unique_ptr<apptest::DaemonFleet> linked;
};

} // namespace contentstest
