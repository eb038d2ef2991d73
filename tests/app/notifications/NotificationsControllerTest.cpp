// Notification mutes on a fleet that reaches no machine: both lists of a scope written sorted in
// one file write, a pane of a muted machine muted without a status of its own, and an
// acknowledgement that clears every pending scope once.

#include "app/notifications/NotificationsController.hpp"
#include "app/ScriptedDaemon.hpp"
#include "app/fleet/Fleet.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tolvan;
using apptest::TempDir;

namespace notificationscontrollertest {

TEST(NotificationMutes, MutingWritesBothListsSortedAndAcknowledgementClearsPending) {
    TempDir dir;
    std::ofstream(dir.path() + "/config.toml")
        << "[notifications]\nmuted_machines = [\"zeta\", \"alpha\"]\n";
    Fleet fleet(TolvanConfig(dir.path() + "/config.toml"), std::make_shared<ManualMainQueue>(),
                "here");
    NotificationsController mutes(fleet);
    mutes.setNotificationsMuted("beta", std::nullopt, true);
    EXPECT_EQ(fleet.config().list("notifications.muted_machines"),
              (std::vector<std::string>{"alpha", "beta", "zeta"}));
    EXPECT_EQ(fleet.config().list("notifications.pending_machines"),
              (std::vector<std::string>{"beta"}));
    EXPECT_EQ(mutes.notificationMuteControlTitle("beta", std::nullopt),
              "Unmute Notifications (Syncing)");
    // The file holds both lists (one write), as a reload shows.
    TolvanConfig reread(fleet.config().path);
    EXPECT_EQ(reread.list("notifications.pending_machines"), (std::vector<std::string>{"beta"}));
    // A pane of a muted machine is muted, but has no status of its own.
    EXPECT_TRUE(mutes.notificationsMuted("beta", std::string("p3")));
    EXPECT_EQ(mutes.notificationMuteStatus("beta", std::string("p3")), std::nullopt);
    mutes.setNotificationsMuted("mini", std::string("a/b"), true);
    EXPECT_TRUE(mutes.notificationPreferences().muted.contains({"mini", std::string("a/b")}));

    NotificationsController::NotificationPreferences sender{mutes.notificationPreferences().muted,
                                                            {}};
    EXPECT_TRUE(mutes.acknowledgeNotificationPreferences(sender));
    EXPECT_TRUE(fleet.config().list("notifications.pending_panes").empty());
    EXPECT_EQ(mutes.notificationMuteControlTitle("beta", std::nullopt), "Unmute Notifications");
    EXPECT_FALSE(mutes.acknowledgeNotificationPreferences(sender));
}

} // namespace notificationscontrollertest
