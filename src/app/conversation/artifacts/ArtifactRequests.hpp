#pragma once
// The rules of the secure artifact view: a page an agent wrote is shown from the app's private
// scheme, from the one file the view was made for, and nothing the page asks for leaves the
// view. Every load the page makes (its own address, frames, images, scripts, style sheets, form
// submissions, navigations) is judged here before it starts; the scheme's handler answers only
// its one host. Pure apart from `servedFile`, which reads the file system; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::artifacts {

inline constexpr std::string_view scheme = "tolvan-artifact";
inline constexpr std::string_view host = "artifact";
/// The address a view loads first.
inline constexpr std::string_view startAddress = "tolvan-artifact://artifact/index.html";

/// What a load is for: the view's own page, a frame inside it, or something the page uses.
enum class Load { page, frame, resource };

struct Request {
    /// The address's scheme and host as the engine parsed them; empty when it has none.
    std::string scheme;
    std::string host;
    /// "GET" for a link, a frame or a resource; "POST" for a form that posts.
    std::string method = "GET";
    Load load = Load::resource;
    bool download = false;
};

/// Whether the load may go ahead. Only the private scheme's own host is reached, and only with
/// GET; a page or frame may also show about:blank, and a resource may be inline data. No other
/// scheme (http, https, file, blob, ws, mailto, ...) and no download is ever allowed, so no
/// request leaves the view and no file beside the artifact is read.
bool allowed(const Request& request);

/// How the scheme's handler answers a request that reached it: the artifact's file for its host
/// with GET, the Forbidden answer otherwise.
enum class Answer { file, forbidden };
Answer answer(std::string_view host, std::string_view method);
inline constexpr std::string_view pageType = "text/html";
inline constexpr std::string_view forbiddenType = "text/plain; charset=utf-8";
inline constexpr std::string_view forbiddenBody = "Forbidden";

/// The file a view was made for: the local copy's path and, for an artifact fetched from
/// another machine, where it came from.
struct Source {
    std::string path;
    std::optional<std::string> machine;
    std::optional<std::string> artifactID;
    bool operator==(const Source&) const = default;
};

/// The file to answer with, or nothing when there is none to serve: an artifact is served only
/// as the cache's copy whose content still matches its identifier, and only when that copy is
/// the file the view was made for; a file without an identifier must be a regular file (not a
/// link to somewhere else). Hashes the whole file for an artifact: never call it on the main
/// thread.
std::optional<std::string> servedFile(const Source& source);

} // namespace tolvan::artifacts
