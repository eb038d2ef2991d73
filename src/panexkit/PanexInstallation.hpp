#pragma once
// Makes sure the multiplexer's executable is installed: an existing one, or the current release
// for this computer downloaded from the release feed, checked against the manifest's SHA-256 and
// installed as ~/.local/bin/panex without ever overwriting a file.

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace panex::PanexInstallation {

/// An error of the installer itself: domain "PanexInstallation", code 1, and a message a user can
/// act on.
class InstallationError : public std::exception {
public:
    explicit InstallationError(std::string message) : message_(std::move(message)) {}
    static constexpr const char* domain = "PanexInstallation";
    static constexpr int code = 1;
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

/// Where the release feed lives. Both are HTTPS; downloads must come from `releaseHost` under
/// `downloadPathPrefix`.
struct Settings {
    std::string manifestURL = "https://panex.dev/latest.json";
    std::string releaseHost = "github.com";
    std::string downloadPathPrefix = "/panexdev/panex/releases/download/";
};

/// Takes a URL and returns the body's bytes, or throws.
using Fetch = std::function<std::string(const std::string& url)>;

/// The feed's key for this computer: "linux-" + the architecture ("linux-x86_64",
/// "linux-aarch64").
std::string platformKey();
/// The feed's key for an architecture as uname names it ("arm64" becomes "aarch64").
std::string platformKey(const std::string& machine);

/// The installed executable's path: the locator's executable when there is one, else
/// ~/.local/bin/panex, downloading it when missing.
std::string ensureInstalled(const Settings& settings = {});

/// The same with its inputs explicit. `isCancelled` is asked once, after the download is verified
/// and before anything is written (cancelled: std::system_error ECANCELED). Throws
/// InstallationError with the messages of the installer, and passes on errors of the manifest's
/// decoding, of `fetch` and of the file system.
std::string ensureInstalled(const std::optional<std::string>& existingExecutable,
                            const std::string& directory, const Fetch& fetch,
                            const Settings& settings = {},
                            const std::function<bool()>& isCancelled = {},
                            const std::string& platform = platformKey());

/// Downloads over HTTPS (libcurl, redirects followed over HTTPS only, 120 s). A status outside
/// 200 to 299 throws InstallationError; a transport failure throws std::runtime_error.
std::string download(const std::string& url);

} // namespace panex::PanexInstallation
