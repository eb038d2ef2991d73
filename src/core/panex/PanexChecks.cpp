/*
 * Turns what the multiplexer reports about its protocol, integrations, manifests and plugin
 * commands into warnings, rows and short display texts. The functions keep no state between calls,
 * and an empty optional or list means there is nothing to show. Manifest warnings rest on isOlder,
 * which compares versions by number when both can be read that way. The status formatters word the
 * cases they know and pass the status's own text through for the rest.
 */
#include "core/panex/PanexChecks.hpp"

#include "panexkit/generated/PanexTypesAgentPane.hpp"
#include "panexkit/generated/PanexTypesClient.hpp"
#include "panexkit/generated/PanexTypesPlugin.hpp"
#include "panexkit/generated/PanexTypesResults.hpp"

#include <unicode/datefmt.h>
#include <unicode/unistr.h>

#include <charconv>
#include <memory>

namespace tolvan {

using IntegrationStateCase = panex::IntegrationState::Case;

bool IntegrationCheckRow::needsAction() const {
    // Whatever is not current counts, including a state this program does not recognize;
    // actionTitle then offers "Update" for it.
    return state.kind != IntegrationStateCase::current;
}

std::string IntegrationCheckRow::actionTitle() const {
    return state.kind == IntegrationStateCase::notInstalled ? "Install" : "Update";
}

std::optional<std::string> PanexProtocolCheck::warning(std::int64_t panexProtocol,
                                                       std::int64_t tolvanProtocol) {
    std::string m = std::to_string(panexProtocol), t = std::to_string(tolvanProtocol);
    if (panexProtocol == tolvanProtocol)
        return std::nullopt;
    // An older multiplexer may lack requests this program sends, so the text warns of that; a
    // newer one leads to the advice to run the sync script.
    if (panexProtocol < tolvanProtocol)
        return "panex speaks protocol " + m + ", older than the " + t +
               " this Tolvan knows -- some requests may not be supported";
    return "panex speaks protocol " + m + "; this Tolvan knows " + t +
           " -- run scripts/panex-sync.sh";
}

std::vector<IntegrationCheckRow>
IntegrationCheck::rows(const std::vector<panex::IntegrationInfo>& integrations) {
    std::vector<IntegrationCheckRow> rows;
    // Unavailable integrations get no row; the others keep their order.
    for (const panex::IntegrationInfo& integration : integrations)
        if (integration.available)
            rows.push_back(IntegrationCheckRow{integration.target, integration.label,
                                               integration.command, integration.state});
    return rows;
}

namespace {

// The dotted parts of a version as integers (an optional sign, then decimal digits); nothing
// when a part is not such a number, is too large for 64 bits, or when there are no parts at all.
std::optional<std::vector<std::int64_t>> numericParts(std::string_view version) {
    std::vector<std::int64_t> parts;
    std::size_t start = 0;
    // The bound includes size() so that an empty version or one ending in a dot still passes
    // through the loop. Empty parts are skipped: "1..2" gives {1, 2}, while "." gives no parts and
    // so nothing.
    while (start <= version.size()) {
        std::size_t end = version.find('.', start);
        if (end == std::string_view::npos)
            end = version.size();
        std::string_view part = version.substr(start, end - start);
        if (!part.empty()) {
            // std::from_chars accepts a minus sign but no plus, so a plus is removed first. It
            // stays in "+-5" and in a lone "+", and both are then refused.
            if (part.front() == '+' && part.size() > 1 && part[1] != '-')
                part.remove_prefix(1);
            std::int64_t value = 0;
            auto [next, error] = std::from_chars(part.data(), part.data() + part.size(), value);
            // The number must fill the whole part: "3-beta" is refused instead of being read as 3.
            if (error != std::errc() || next != part.data() + part.size())
                return std::nullopt;
            parts.push_back(value);
        }
        start = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

} // namespace

bool ManifestOverrideCheck::isOlder(std::string_view a, std::string_view than) {
    auto left = numericParts(a), right = numericParts(than);
    // Numbers order 1.9 before 1.10, where a text comparison would do the reverse. By the prefix
    // rule 1.2 is older than 1.2.0.
    if (left && right)
        return *left < *right; // lexicographic: a prefix is older, equal is not
    // Reached when at least one version is not numeric; both are then compared as plain text, byte
    // by byte.
    return a != than && a < than;
}

std::vector<std::string>
ManifestOverrideCheck::warnings(const std::vector<panex::AgentManifestInfo>& manifests) {
    std::vector<std::string> warnings;
    for (const panex::AgentManifestInfo& manifest : manifests) {
        // Tested first, so a manifest gives at most one warning and shadowing takes precedence
        // over an old version.
        if (manifest.localOverrideShadowingRemote) {
            warnings.push_back(manifest.agent + ": " + manifest.source +
                               " shadows a remote manifest panex would otherwise use");
        } else if (manifest.sourceKind == "local override" && manifest.activeVersion &&
                   manifest.cachedRemoteVersion &&
                   isOlder(*manifest.activeVersion, *manifest.cachedRemoteVersion)) {
            warnings.push_back(manifest.agent + ": " + manifest.source + " is version " +
                               *manifest.activeVersion + ", older than " +
                               *manifest.cachedRemoteVersion);
        }
    }
    return warnings;
}

std::optional<std::string> PanexAdminFormatting::versionWarning(const panex::PongResult& pong,
                                                                std::int64_t tolvanProtocol) {
    return PanexProtocolCheck::warning(pong.protocol, tolvanProtocol);
}

std::string PanexAdminFormatting::configStatusText(const panex::ConfigReloadStatus& status) {
    using Case = panex::ConfigReloadStatus::Case;
    switch (status.kind) {
    case Case::applied:
        return "Applied.";
    case Case::failed:
        return "Failed.";
    case Case::partial:
        return "Partially applied.";
    // A status without wording of its own is shown by its text instead of being hidden.
    default:
        return std::string(status.text());
    }
}

std::string PanexAdminFormatting::integrationStateText(const panex::IntegrationState& state) {
    switch (state.kind) {
    case IntegrationStateCase::current:
        return "Installed, up to date";
    case IntegrationStateCase::notInstalled:
        return "Not installed";
    case IntegrationStateCase::outdated:
        return "Installed, an older version";
    default:
        return std::string(state.text());
    }
}

IntegrationActions PanexAdminFormatting::integrationActions(const panex::IntegrationState& state,
                                                            bool available) {
    // Availability limits the first flag but not the second: an outdated integration that is
    // unavailable gives false and true. An unrecognized state counts as installed.
    return IntegrationActions{available && state.kind != IntegrationStateCase::current,
                              state.kind != IntegrationStateCase::notInstalled};
}

std::string PanexAdminFormatting::shortTime(std::int64_t unixMilliseconds) {
    // Gives the time of day without a date, in the default locale's short style. ICU can fail to
    // create the format, and the result is then an empty string.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::getDefault()));
    if (!format)
        return {};
    icu::UnicodeString formatted;
    // UDate is a double counting milliseconds since the Unix epoch, so the value needs no scaling.
    format->format(static_cast<UDate>(unixMilliseconds), formatted);
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

std::string PanexAdminFormatting::pluginLogStatusText(const panex::PluginCommandLogInfo& log) {
    using Case = panex::PluginCommandStatus::Case;
    const std::string separator = " \u00B7 ";
    // Computed before the switch because every branch ends with it. If it is empty, the text ends
    // in the separator.
    std::string time = shortTime(log.startedUnixMs);
    switch (log.status.kind) {
    case Case::running:
        return "Running" + separator + time;
    case Case::succeeded:
        return "Succeeded" + separator + time;
    case Case::failed: {
        std::string text = "Failed";
        // The exit code is optional: code 2 gives "Failed (exit 2)" before the separator, and a
        // failure without a code gives plain "Failed".
        if (log.exitCode)
            text += " (exit " + std::to_string(*log.exitCode) + ")";
        return text + separator + time;
    }
    default:
        return std::string(log.status.text()) + separator + time;
    }
}

} // namespace tolvan
