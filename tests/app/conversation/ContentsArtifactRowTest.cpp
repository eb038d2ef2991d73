// An attachments row opening an artifact of another machine, against a real tolvand: the chip's
// image previews from the copy fetched into the cache, and each failure shows under the chip.

#ifdef TOLVAN_WITH_APP

#include "app/conversation/ContentsArtifactDaemon.hpp"
#include "app/conversation/artifacts/ui/ArtifactCard.hpp"
#include "app/conversation/contents/ui/AttachmentsRowModel.hpp"
#include "app/conversation/contents/ui/ContentsFleet.hpp"

#include <QTest>

#include <gtest/gtest.h>

namespace windowtest::window_rig {
// Holds one artifact in a test daemon, then clicks an attachments row's chip once for each
// combination of attachment machine, pane machine and fleet, and checks what the chip shows when
// it leaves the progress state. The daemon, the linked fleet and the artifact's identifier are
// shared by the cases, while each case builds its own model, so no chip state carries over. The
// fleet and the machine are set before the click, since the fetch that it starts depends on them.
void ensureApplication();
}

namespace contentsartifactrowtest {

using namespace tolvan;

// Needs at least one chip in the model. The map is a snapshot, so a caller waiting for a change
// has to call this again.
QVariantMap chip(const AttachmentsRowModel& model) {
    return model.chips().at(0).toMap();
}

TEST(ContentsArtifactRow, AnArtifactChipPreviewsTheFetchedCopyOrSaysWhyNot) {
    windowtest::window_rig::ensureApplication();
    contentstest::ArtifactDaemon daemon;
    ASSERT_TRUE(daemon.linkTakesArtifacts());
    apptest::DaemonFleet& linked = *daemon.linked;
    // The length of 8 covers the signature, and 3000 filler bytes follow, 3008 in all. There is no
    // decodable picture behind it; the checks look at the chip's fields, not at pixels.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'p');
    const std::string id = daemon.hold(png, "shot.png");
    ContentsFleet contentsFleet(linked.fleet, nullptr);

    struct Case {
        const char* name;
        bool fleet;
        std::optional<std::string> machine; // the attachment's
        std::string pane;                   // the pane's machine
        QString error;                      // empty: the image previews
    };
    // The first case shows the pane's machine standing in when the attachment names none. In the
    // fourth the pane's machine is linked, yet the attachment's own name decides, so the fetch
    // fails.
    const std::vector<Case> cases{
        {"the pane's machine", true, std::nullopt, linked.name, {}},
        {"its own machine", true, linked.name, "", {}},
        {"no machine", true, std::nullopt, "",
         "Could not open attachment: The artifact has no source machine"},
        {"a machine not linked", true, "elsewhere", linked.name,
         "Could not open attachment: Update this machine’s Tolvan to fetch artifacts"},
        {"no fleet", false, linked.name, linked.name,
         "Could not open attachment: The artifact is unavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageAttachment attachment;
        attachment.kind = MessageAttachment::Kind::image;
        attachment.label = "shot.png";
        attachment.artifactID = id;
        attachment.machine = c.machine;
        AttachmentsRowModel model;
        // Naming QObject* explicitly gives the property the same variant type whether the pointer
        // is set or null.
        model.setProperty("fleet",
                          QVariant::fromValue<QObject*>(c.fleet ? &contentsFleet : nullptr));
        model.setProperty("machine", QString::fromStdString(c.pane));
        model.setAttachments({artifacts::attachmentMap(attachment)});
        model.click(0);
        // The fetch ends asynchronously, and qWaitFor keeps the event loop running for up to 60
        // seconds meanwhile. A timeout ends the whole test, so the remaining cases are not tried.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return chip(model)["accessory"].toString() != "progress"; }, 60000));
        const QVariantMap shown = chip(model);
        if (c.error.isEmpty()) {
            EXPECT_EQ(shown["expansion"].toString(), "preview");
            EXPECT_FALSE(shown["image"].toString().isEmpty());
            EXPECT_TRUE(shown["path"].toString().startsWith(
                QString::fromStdString(Attachments::cacheDirectory())))
                << shown["path"].toString().toStdString();
        } else {
            EXPECT_EQ(shown["expansion"].toString(), "error");
            EXPECT_EQ(shown["error"].toString(), c.error);
        }
    }
}

} // namespace contentsartifactrowtest

#endif
