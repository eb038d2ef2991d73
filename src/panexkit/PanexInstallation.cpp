#include "panexkit/PanexInstallation.hpp"

#include "panexkit/PanexJSON.hpp"
#include "panexkit/PanexLocator.hpp"
#include "platform/Digest.hpp"
#include "platform/Environment.hpp"
#include "platform/Files.hpp"
#include "platform/Random.hpp"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace panex::PanexInstallation {
namespace {

const char* const noVerifiedDownload =
    "panex's release manifest has no verified download for this computer.";

struct Manifest {
    PanexJSON::Object assets;
    PanexJSON::Object sha256;
};

/// Both members are required maps; anything else is a decoding error the caller sees.
Manifest decodeManifest(const std::string& bytes) {
    PanexJSON json = PanexJSON::parse(bytes);
    auto map = [&](const char* key) {
        const PanexJSON* member = json.member(key);
        if (!member)
            throw std::runtime_error(std::string("release manifest: missing key \"") + key + "\"");
        const PanexJSON::Object* object = member->asObject();
        if (!object)
            throw std::runtime_error(std::string("release manifest: \"") + key +
                                     "\" is not an object");
        for (const auto& [name, value] : *object)
            if (!value.asString())
                throw std::runtime_error(std::string("release manifest: \"") + key +
                                         "\" holds a value that is not a string");
        return *object;
    };
    return {map("assets"), map("sha256")};
}

struct URLParts {
    std::string scheme, host, path;
};

std::optional<URLParts> parseURL(const std::string& url) {
    auto schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return std::nullopt;
    URLParts parts;
    parts.scheme = url.substr(0, schemeEnd);
    std::size_t authorityStart = schemeEnd + 3;
    std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    std::string authority = url.substr(authorityStart, authorityEnd == std::string::npos
                                                           ? std::string::npos
                                                           : authorityEnd - authorityStart);
    if (auto at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    if (auto colon = authority.rfind(':'); colon != std::string::npos)
        authority.erase(colon);
    parts.host = authority;
    if (authorityEnd != std::string::npos && url[authorityEnd] == '/') {
        std::size_t pathEnd = url.find_first_of("?#", authorityEnd);
        parts.path =
            url.substr(authorityEnd,
                       pathEnd == std::string::npos ? std::string::npos : pathEnd - authorityEnd);
    }
    return parts;
}

std::string lowercasedASCII(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

size_t appendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

} // namespace

std::string platformKey(const std::string& machine) {
    std::string architecture = machine == "arm64"   ? "aarch64"
                               : machine == "amd64" ? "x86_64"
                                                    : machine;
    return "linux-" + architecture;
}

std::string platformKey() {
    return platformKey(tolvan::machineArchitecture());
}

std::string ensureInstalled(const std::optional<std::string>& existingExecutable,
                            const std::string& directory, const Fetch& fetch,
                            const Settings& settings, const std::function<bool()>& isCancelled,
                            const std::string& platform) {
    if (existingExecutable && tolvan::isExecutableFile(*existingExecutable))
        return *existingExecutable;

    std::string target = directory + "/panex";
    if (tolvan::fileExists(target)) {
        // Nothing is ever downloaded over an existing file.
        if (tolvan::isExecutableFile(target))
            return target;
        throw InstallationError("The existing panex file is not executable: " + target);
    }

    Manifest manifest = decodeManifest(fetch(settings.manifestURL));
    auto asset = manifest.assets.find(platform);
    auto digest = manifest.sha256.find(platform);
    if (asset == manifest.assets.end() || digest == manifest.sha256.end())
        throw InstallationError(noVerifiedDownload);
    std::string url = *asset->second.asString();
    std::optional<URLParts> parts = parseURL(url);
    if (!parts || parts->scheme != "https" || parts->host != settings.releaseHost ||
        parts->path.rfind(settings.downloadPathPrefix, 0) != 0)
        throw InstallationError(noVerifiedDownload);
    std::string expected = lowercasedASCII(*digest->second.asString());
    if (expected.size() != 64 || !std::all_of(expected.begin(), expected.end(),
                                              [](unsigned char c) { return std::isxdigit(c); }))
        throw InstallationError(noVerifiedDownload);

    std::string bytes = fetch(url);
    if (tolvan::sha256Hex(bytes) != expected)
        throw InstallationError("panex's download did not match its release checksum. Try again.");
    if (isCancelled && isCancelled())
        throw std::system_error(ECANCELED, std::generic_category(), "panex installation cancelled");

    tolvan::createDirectories(directory, 0755);
    std::string temporary = directory + "/.panex-" + tolvan::randomUUID();
    struct RemoveOnExit {
        std::string path;
        ~RemoveOnExit() { ::unlink(path.c_str()); }
    } cleanup{temporary};
    tolvan::writeFileAtomically(temporary, bytes, 0755);
    if (::chmod(temporary.c_str(), 0755) != 0)
        throw std::system_error(errno, std::generic_category(),
                                "cannot make " + temporary + " executable");
    // A hard link never replaces an existing file: of several installers exactly one creates the
    // target, and the others accept the executable then in place.
    if (::link(temporary.c_str(), target.c_str()) != 0 &&
        !(errno == EEXIST && tolvan::isExecutableFile(target)))
        throw InstallationError("Could not install panex at " + target);
    return target;
}

std::string ensureInstalled(const Settings& settings) {
    std::optional<std::string> existing = PanexLocator::executable(tolvan::processEnvironment());
    return ensureInstalled(existing, tolvan::homeDirectory() + "/.local/bin", download, settings);
}

std::string download(const std::string& url) {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised)
        throw std::runtime_error("the HTTP client could not start");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw std::runtime_error("the HTTP client could not start");
    std::string body;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
    CURLcode result = curl_easy_perform(curl.get());
    if (result != CURLE_OK)
        throw std::runtime_error(std::string("download failed: ") + curl_easy_strerror(result));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw InstallationError(
            "Could not download panex. Check your internet connection and try again.");
    return body;
}

} // namespace panex::PanexInstallation
