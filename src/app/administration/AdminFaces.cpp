#include "app/administration/AdminFaces.hpp"

namespace tolvan {

std::string integrationStateText(const panex::IntegrationState& state) {
    using C = panex::IntegrationState::Case;
    switch (state.kind) {
    case C::current:
        return "Installed, up to date";
    case C::outdated:
        return "Installed, an older version";
    case C::notInstalled:
        return "Not installed";
    case C::unknown:
        break;
    }
    return std::string(state.text());
}

std::vector<std::string> integrationButtons(const panex::IntegrationState& state, bool available) {
    using C = panex::IntegrationState::Case;
    std::vector<std::string> out;
    if (state.kind != C::notInstalled)
        out.push_back("Uninstall");
    if (available && state.kind != C::current)
        out.push_back(state.kind == C::outdated ? "Update" : "Install");
    return out;
}

std::string reloadStatusText(const panex::ConfigReloadStatus& status) {
    using C = panex::ConfigReloadStatus::Case;
    switch (status.kind) {
    case C::applied:
        return "Applied.";
    case C::failed:
        return "Failed.";
    case C::partial:
        return "Partially applied.";
    default:
        break;
    }
    return std::string(status.text());
}

std::string versionLine(const panex::PongResult& ping) {
    return std::string(ping.version) + " · protocol " + std::to_string(ping.protocol);
}

} // namespace tolvan
