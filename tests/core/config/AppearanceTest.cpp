/*
 * Covers the synced part of the appearance settings and the replica that merges changes made on
 * several devices. Settings are read from a config, checked as a complete set and written back. A
 * replica turns the difference between two settings into registers, one per key, each stamped with
 * a counter and a replica id. Merging keeps the larger stamp for each key, so devices that have
 * seen the same documents end up equal. Most replica tests build documents directly, which lets
 * them choose stamps and invalid values freely.
 */
#include <gtest/gtest.h>

#include "ConfigFixtures.hpp"
#include "core/config/AppearanceReplica.hpp"
#include "core/config/AttentionKind.hpp"
#include "core/config/TolvanConfig.hpp"

namespace tolvan {
namespace {

using testing::readText;
using testing::TempFolder;
using testing::writeText;
using Replica = AppearanceReplica;

// The named file does not exist, so the config supplies its built-in values. The result holds its
// own values and stays usable after the folder object is gone.
AppearanceSettings defaults() {
    TempFolder folder;
    return AppearanceSettings(TolvanConfig(folder.file("none.toml")));
}

// Takes the settings by value and returns the changed copy, so calls can be nested. It checks
// nothing: an unknown key is simply added, which the invalid cases need.
AppearanceSettings with(AppearanceSettings settings, const std::string& key, JSON value) {
    settings.values.insert_or_assign(key, std::move(value));
    return settings;
}

// Skips every check that edit would make, so a test can give any key, counter, replica id or
// value.
Replica::Document documentWith(const std::string& key, std::uint64_t counter,
                               const std::string& replica, JSON value) {
    Replica::Document document;
    document.fields.emplace(key, Replica::Register{{counter, replica}, std::move(value)});
    return document;
}

TEST(AppearanceSettings, TakesTheSeventeenSyncedKeys) {
    EXPECT_EQ(AppearanceSettings::keys().size(), 17u);
    EXPECT_FALSE(AppearanceSettings::keys().contains("appearance.background_image"));
    const AppearanceSettings settings = defaults();
    EXPECT_EQ(settings.values.size(), 17u);
    EXPECT_TRUE(settings.isValid());
    EXPECT_EQ(AppearanceSettings::decode(settings.encode()), settings);
    // The first 30 characters run up to the closing quote of the first key. That is enough to show
    // the "values" wrapper and the sorted key order.
    EXPECT_EQ(settings.encode().serialized().substr(0, 30), R"({"values":{"appearance.accent")");
}

TEST(AppearanceSettings, InvalidSettingsAreRefusedWithoutTouchingTheFile) {
    const AppearanceSettings extra = with(defaults(), "appearance.background_image", "");
    AppearanceSettings missing = defaults();
    missing.values.erase("appearance.theme");
    const AppearanceSettings tooLarge = with(defaults(), "appearance.text_size", 40);
    // One key too many, one too few and one value out of range. The set must match exactly,
    // because apply writes all of it.
    for (const AppearanceSettings& bad : {extra, missing, tooLarge}) {
        EXPECT_FALSE(bad.isValid());
        TempFolder folder;
        const std::string path = folder.file("config.toml");
        writeText(path, "x = 1\n");
        TolvanConfig config(path);
        try {
            bad.apply(config);
            ADD_FAILURE() << "no error";
        } catch (const TOMLError& error) {
            EXPECT_EQ(error.message(), "Invalid synced appearance settings");
        }
        // Validation has to come before the first write, otherwise a refused set could leave the
        // file half changed.
        EXPECT_EQ(readText(path), "x = 1\n");
    }
}

TEST(AppearanceSettings, ApplyWritesEveryValueExplicitly) {
    TempFolder folder;
    const std::string path = folder.file("config.toml");
    TolvanConfig config(path);
    // Only the theme differs from the defaults, so the accent expected below is the default one
    // and not a colour of the chosen theme.
    const AppearanceSettings chosen = with(defaults(), "appearance.theme", "dracula");
    chosen.apply(config);
    const std::string text = readText(path);
    EXPECT_NE(text.find("theme = \"dracula\""), std::string::npos);
    // The colours are written, so the theme's own do not replace them at the next load.
    EXPECT_NE(text.find("accent = \"#56b6c2\""), std::string::npos);
    // A fresh config object reads the file again, so this checks what was written and not what the
    // first object holds in memory.
    EXPECT_EQ(TolvanConfig(path)["appearance.accent"], JSON("#56b6c2"));
    EXPECT_EQ(AppearanceSettings(config), chosen);
}

TEST(AppearanceReplica, EditsStampChangedKeysWithTheNextCounter) {
    Replica replica("mac-1");
    const AppearanceSettings base = defaults();
    EXPECT_EQ(replica.settings(base), base);
    EXPECT_FALSE(replica.edit(base, base));
    EXPECT_TRUE(replica.document.fields.empty());

    AppearanceSettings changed =
        with(with(base, "appearance.theme", "nord"), "appearance.text_size", 15);
    EXPECT_TRUE(replica.edit(base, changed));
    ASSERT_EQ(replica.document.fields.size(), 2u);
    // One edit uses one counter for all keys it changes. The document was empty, so both keys get
    // 1.
    for (const auto& [key, reg] : replica.document.fields)
        EXPECT_EQ(reg.stamp, (Replica::Stamp{1, "mac-1"})) << key;
    EXPECT_TRUE(replica.hasLocalEdits());

    EXPECT_TRUE(replica.merge(documentWith("appearance.density", 41, "other", "roomy")));
    // The counter continues from the largest one seen, merged ones included: 41 gives 42. The
    // change is taken from the two arguments, so density, equal in both, is not stamped and the
    // merged "roomy" survives.
    EXPECT_TRUE(replica.edit(changed, with(changed, "appearance.material", "thin")));
    EXPECT_EQ(replica.document.fields.at("appearance.material").stamp.counter, 42u);
    EXPECT_EQ(replica.settings(base).values.at("appearance.density"), JSON("roomy"));
    EXPECT_EQ(replica.settings(base).values.at("appearance.theme"), JSON("nord"));
}

TEST(AppearanceReplica, MergeKeepsTheLargerStamp) {
    Replica local("A");
    ASSERT_TRUE(local.merge(documentWith("appearance.theme", 5, "A", "nord")));
    const Replica::Document fromB = documentWith("appearance.theme", 5, "B", "dracula");
    EXPECT_TRUE(local.merge(fromB)); // equal counters: the larger replica text wins
    EXPECT_EQ(local.document.fields.at("appearance.theme").value, JSON("dracula"));
    EXPECT_FALSE(local.merge(fromB)); // the same document again brings nothing

    Replica other("B");
    other.merge(documentWith("appearance.theme", 5, "B", "nord"));
    // Counter and replica are both equal, so the stamp is not larger and the present value stays,
    // although the values differ.
    EXPECT_FALSE(other.merge(documentWith("appearance.theme", 5, "B", "dracula")));
    EXPECT_EQ(other.document.fields.at("appearance.theme").value, JSON("nord"));

    // As a signed number this counter would be negative and lose to half - 1. The replica "A" also
    // sorts before "Z", so it can win by unsigned counter order alone.
    const std::uint64_t half = std::uint64_t{1} << 63;
    Replica unsignedOrder("C");
    unsignedOrder.merge(documentWith("appearance.theme", half - 1, "Z", "nord"));
    EXPECT_TRUE(unsignedOrder.merge(documentWith("appearance.theme", half, "A", "matrix")));
}

TEST(AppearanceReplica, MergesCommuteAcrossDevices) {
    const Replica::Document one = documentWith("appearance.theme", 3, "A", "nord");
    Replica::Document two = documentWith("appearance.theme", 3, "B", "matrix");
    two.fields.emplace("appearance.density", Replica::Register{{1, "B"}, JSON("roomy")});
    // On the theme both documents have counter 3, so "B" wins in either order. Density occurs in
    // one document and must arrive whichever comes first.
    Replica first("X"), second("Y");
    first.merge(one);
    first.merge(two);
    second.merge(two);
    second.merge(one);
    EXPECT_EQ(first.document, second.document);
}

TEST(AppearanceReplica, InvalidDocumentsAndReplicasChangeNothing) {
    Replica replica("A");
    // An unsynced appearance key, a key from another section, an empty replica id, an id of 129
    // characters and a text size out of range. Each must be refused as a whole.
    const std::vector<Replica::Document> bad = {
        documentWith("appearance.background_image", 1, "B", ""),
        documentWith("sounds.volume", 1, "B", 0.5),
        documentWith("appearance.theme", 1, "", "nord"),
        documentWith("appearance.theme", 1, std::string(129, 'r'), "nord"),
        documentWith("appearance.text_size", 1, "B", 99),
    };
    for (const Replica::Document& document : bad) {
        EXPECT_FALSE(document.isValid());
        try {
            replica.merge(document);
            ADD_FAILURE() << "no error";
        } catch (const AppearanceReplicaError& error) {
            EXPECT_EQ(error.failure(), AppearanceReplicaError::invalidState);
        }
    }
    Replica::Document wrongVersion;
    wrongVersion.version = 2;
    EXPECT_THROW(replica.merge(wrongVersion), AppearanceReplicaError);
    EXPECT_TRUE(replica.document.fields.empty());
    EXPECT_TRUE(documentWith("appearance.theme", 1, std::string(128, 'r'), "nord").isValid());

    // An overlong id is accepted when the replica is built and refused at the first changing edit,
    // where it would enter a stamp.
    Replica longName(std::string(129, 'x'));
    const AppearanceSettings base = defaults();
    EXPECT_THROW(longName.edit(base, with(base, "appearance.theme", "nord")),
                 AppearanceReplicaError);
}

TEST(AppearanceReplica, AnExhaustedClockRefusesChangingEdits) {
    Replica replica("A");
    // The largest 64-bit counter leaves no next value; wrapping to 0 would make new edits lose to
    // old ones. An edit that changes nothing needs no counter and still returns false.
    replica.merge(documentWith("appearance.density", UINT64_MAX, "B", "roomy"));
    const AppearanceSettings base = defaults();
    EXPECT_FALSE(replica.edit(base, base));
    try {
        replica.edit(base, with(base, "appearance.theme", "nord"));
        ADD_FAILURE() << "no error";
    } catch (const AppearanceReplicaError& error) {
        EXPECT_EQ(error.failure(), AppearanceReplicaError::clockExhausted);
    }
    // The refused edit leaves no partial register: just the merged density is present.
    EXPECT_EQ(replica.document.fields.size(), 1u);
}

TEST(AppearanceReplica, LegacyImportsAgreeAcrossDevices) {
    const AppearanceSettings legacy = with(defaults(), "appearance.theme", "monokai");
    Replica a("A"), b("B");
    EXPECT_TRUE(a.importLegacy(legacy));
    EXPECT_TRUE(b.importLegacy(legacy));
    // The stamp comes from the content and not from the device id, so equal legacy settings give
    // equal documents on "A" and "B" without any exchange.
    EXPECT_EQ(a.document, b.document);
    EXPECT_FALSE(a.importLegacy(legacy));
    const Replica::Stamp stamp = a.document.fields.at("appearance.theme").stamp;
    // Counter 0 sorts below any edit, as those start at 1. An imported value therefore gives way
    // to the first real change on any device.
    EXPECT_EQ(stamp.counter, 0u);
    EXPECT_EQ(stamp.replica, "legacy-" + fingerprintHash(legacy.encode().serialized()));
    // The stamps carry the "legacy-" id instead of "A", so an import does not count as an edit
    // made here.
    EXPECT_FALSE(a.hasLocalEdits());
    EXPECT_THROW(a.importLegacy(with(legacy, "appearance.text_size", 99)), AppearanceReplicaError);
}

TEST(AppearanceReplica, EncodesAndDecodesItsJSONForm) {
    Replica replica("mac-1");
    const AppearanceSettings base = defaults();
    replica.edit(base, with(base, "appearance.theme", "nord"));
    const JSON encoded = replica.encode();
    EXPECT_EQ(
        encoded.serialized(),
        R"({"document":{"fields":{"appearance.theme":{"stamp":{"counter":1,"replica":"mac-1"},)"
        R"("value":"nord"}},"version":1},"id":"mac-1"})");
    EXPECT_EQ(Replica::decode(encoded), replica);
    EXPECT_THROW(Replica::decode(JSON::object({{"id", "x"}})), JSONError);
    // Counters are unsigned, so a negative one fails the read instead of turning into a very large
    // value that would win merges.
    EXPECT_THROW(Replica::Document::decode(JSON::parse(
                     R"({"version":1,"fields":{"appearance.theme":{"stamp":{"counter":-1,)"
                     R"("replica":"A"},"value":"nord"}}})")),
                 JSONError);
}

TEST(FingerprintHash, IsLowerCaseFNV1aWithoutLeadingZeros) {
    // Empty input returns the starting value of 64-bit FNV-1a unchanged. For "a" the byte 0x61 is
    // mixed in by xor before the multiplication; the other order would give a different hash.
    // Legacy stamps contain this text, so changing it would make devices disagree.
    EXPECT_EQ(fingerprintHash(""), "cbf29ce484222325");
    EXPECT_EQ(fingerprintHash("a"), "af63dc4c8601ec8c");
}

} // namespace
} // namespace tolvan
