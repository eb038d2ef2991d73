/*
 * Makes the successive decisions about a page's load: allowed before the engine starts it, answer
 * when the scheme's handler receives it, and servedFile once the answer is to be a file. Only
 * servedFile touches the disk.
 */
#include "app/conversation/artifacts/ArtifactRequests.hpp"

#include "core/records/ArtifactCache.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace tolvan::artifacts {

namespace {

std::string lowerScheme(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// lstat does not follow a link in the last component, so a link counts as not regular, as does a
// path that cannot be examined.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Links and dot segments are resolved first, so two spellings of one file compare equal. A path
// that cannot be resolved matches nothing.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    const auto left = std::filesystem::weakly_canonical(a, error);
    if (error)
        return false;
    const auto right = std::filesystem::weakly_canonical(b, error);
    return !error && left == right;
}

} // namespace

bool allowed(const Request& request) {
    if (request.download || request.method != "GET")
        return false;
    const std::string kind = lowerScheme(request.scheme);
    if (kind == scheme)
        return request.host == host;
    if (kind == "about")
        return request.load != Load::resource;
    // Inline data may be something the page uses, but never a page or frame of its own.
    if (kind == "data")
        return request.load == Load::resource;
    return false;
}

Answer answer(std::string_view requestHost, std::string_view method) {
    return requestHost == host && method == "GET" ? Answer::file : Answer::forbidden;
}

std::optional<std::string> servedFile(const Source& source) {
    if (source.path.empty())
        return std::nullopt;
    // Both fields are needed to look in the cache; with only one set, the path is treated as a
    // plain local file.
    if (source.artifactID && source.machine) {
        // The cache checks the copy's digest on every look-up and drops a damaged one.
        const auto cached = Attachments::cachePath(*source.machine, *source.artifactID);
        // sameFile sees through links, so the cached path needs its own test that it is a regular
        // file and not a link to one.
        if (!cached || !sameFile(*cached, source.path) || !isRegularFile(*cached))
            return std::nullopt;
        return cached;
    }
    if (!isRegularFile(source.path))
        return std::nullopt;
    return source.path;
}

} // namespace tolvan::artifacts
