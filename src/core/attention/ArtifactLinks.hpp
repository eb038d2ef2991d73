#pragma once
// The pieces of linking local files into conversations: the process-wide link scanner with its
// cache, and the checks that keep every attached file inside the allowed folders.

#include "agentkit/RecordEvent.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

/// One link found in a text: a Markdown link (its text and target) or a bare file address.
struct ArtifactLinkMatch {
    std::string whole;
    std::optional<std::string> text;
    std::optional<std::string> target;
};

/// The links of one text, in document order.
struct ArtifactLinkMatches {
    std::vector<ArtifactLinkMatch> values;
};

/// Finds links in texts; made once per process and shared by every thread. Results of texts up
/// to 128 Ki UTF-16 units are cached (512 entries, 4 MiB of cost).
class ArtifactLinkScanner {
public:
    static ArtifactLinkScanner& shared();
    std::shared_ptr<const ArtifactLinkMatches> matches(std::string_view text);
    ~ArtifactLinkScanner();

private:
    ArtifactLinkScanner();
    struct Cache; // the compiled pattern and the cache; ICU stays in the .cpp
    std::unique_ptr<Cache> cache_;
};

namespace ArtifactLinks {

/// The project root, the store's "artifacts" and "staging" folders, and the data directory's
/// "exports", in that order.
std::vector<std::string> allowedRoots(const std::string& paneProjectRoot);
/// Existing folders only, symbolic links resolved, repeats dropped.
std::vector<std::string> canonicalRoots(const std::vector<std::string>& roots);
/// The resolved path of a regular file inside one of the roots.
std::optional<std::string> canonicalAllowedFile(const std::string& path,
                                                const std::vector<std::string>& roots);
/// The allowed file a link target names.
std::optional<std::string> artifactPath(const std::string& target,
                                        const std::vector<std::string>& roots);
/// The attachment kind by extension; nothing for files that are never attached.
std::optional<MessageAttachment::Kind> kind(const std::string& path);
/// The whole file as UTF-8 text when it has at most 128 KiB.
std::optional<std::string> textPreview(const std::string& path);

} // namespace ArtifactLinks

} // namespace tolvan
