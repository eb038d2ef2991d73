// Local files that agents link to in their conversations: each file an assistant or tool entry
// links to, when it lies inside the pane's project or one of the system's own artifact folders,
// is copied into the artifact store and attached to the entry. Nothing outside those folders is
// ever copied: targets are resolved through symbolic links before they are checked.

#include "core/attention/ArtifactLinks.hpp"
#include "core/attention/AttentionEngine.hpp"

#include "agentkit/PerfCounters.hpp"
#include "core/records/Attachments.hpp"
#include "platform/Numbers.hpp"
#include "platform/Text.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <mutex>
#include <set>
#include <unordered_map>

namespace tolvan {
namespace {

// Texts longer than this are scanned anew on every call. The two limits below hold together:
// 131072 units without links cost 262144, so sixteen such texts fill the 4 MiB exactly and a
// seventeenth pushes out the oldest.
constexpr std::size_t cacheableUnits = 131072;
constexpr std::size_t cacheEntries = 512;
constexpr std::size_t cacheCost = 4u << 20;
constexpr std::size_t previewLimit = 131072;

// Symbolic links are followed to the end, so a path with a missing component gives nothing rather
// than a guess. A relative path would resolve against the process's working folder.
std::optional<std::string> realPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return std::nullopt;
    return std::string(buffer);
}

std::string lastComponent(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name is cut off first so that a dot in a folder does not count: "/v1.2/README" has no
// extension. A leading dot does not start one either, so ".env" gives an empty string, while
// "a.tar.GZ" gives "gz".
std::string lowerExtension(const std::string& path) {
    const std::string name = lastComponent(path);
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string extension = name.substr(dot + 1);
    // The parameter is an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 would be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Percent-escapes undone; nothing when an escape is malformed.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" fails at i = 0, since 2 >= 2, while "%41"
        // passes and becomes 4 * 16 + 1 = 65, the letter A.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

} // namespace

// ---- scanner ----

ArtifactLinkScanner& ArtifactLinkScanner::shared() {
    static ArtifactLinkScanner scanner;
    return scanner;
}

// The mutex guards the order, the entries and both cost members, which must change together. The
// pattern is set in the constructor and only read after that, so threads match with it without the
// lock, each call through a matcher of its own.
struct ArtifactLinkScanner::Cache {
    /// Looks a text up where it is kept, without a copy of it made for each look-up.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unique_ptr<icu::RegexPattern> pattern;
    std::mutex mutex;
    std::list<std::string> order; // oldest first
    std::unordered_map<
        std::string,
        std::pair<std::shared_ptr<const ArtifactLinkMatches>, std::list<std::string>::iterator>,
        TextHash, std::equal_to<>>
        entries;
    std::size_t cost = 0;
    // What each kept text added to the total, so that eviction takes off exactly the same amount.
    std::unordered_map<std::string, std::size_t> costs;
};

ArtifactLinkScanner::ArtifactLinkScanner() : cache_(std::make_unique<Cache>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    cache_->pattern.reset(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("\\[([^\\]]{1,120})\\]\\(([^)\\s]+)\\)|file://[^\\s)]+"), 0,
        parseError, status));
    // Without a pattern the scanner still works, but finds no links in any text.
    if (U_FAILURE(status))
        cache_->pattern.reset();
}

// Defined here because destroying the unique_ptr needs the complete Cache, which the header only
// declares.
ArtifactLinkScanner::~ArtifactLinkScanner() = default;

// The lock is held for the look-up and again for the insertion, not during the scan, so a long
// text does not hold up other threads. The shared result stays valid for its holder after its
// entry is evicted.
std::shared_ptr<const ArtifactLinkMatches> ArtifactLinkScanner::matches(std::string_view text) {
    const std::size_t units = text::utf16Length(text);
    const bool cacheable = units <= cacheableUnits;
    if (cacheable) {
        std::lock_guard guard(cache_->mutex);
        if (auto found = cache_->entries.find(text); found != cache_->entries.end())
            return found->second.first;
    }
    PerfCounters::shared().add("artifact.link.scans", 1);
    auto result = std::make_shared<ArtifactLinkMatches>();
    // Every link holds "](" or "file://": a text with neither (most long ones, a table or a
    // log) is passed over without the matcher, which walks UTF-8 slower than UTF-16.
    const bool mayLink =
        text.find("](") != std::string_view::npos || text.find("file://") != std::string_view::npos;
    if (cache_->pattern && mayLink) {
        // Matched over the UTF-8 bytes where they are kept: converted to UTF-16 first, a reply of
        // tens of megabytes was held twice more on every reading of it, and readings of its
        // forms on several threads at once each held that copy.
        UErrorCode status = U_ZERO_ERROR;
        // Declared before the matcher, so it is closed after the matcher is gone. It reads the
        // caller's bytes in place, which therefore must outlive the scan.
        std::unique_ptr<UText, decltype(&utext_close)> input(
            utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status),
            &utext_close);
        std::unique_ptr<icu::RegexMatcher> matcher(cache_->pattern->matcher(status));
        if (U_SUCCESS(status) && matcher)
            matcher->reset(input.get());
        while (U_SUCCESS(status) && matcher && matcher->find(status) && U_SUCCESS(status)) {
            ArtifactLinkMatch match;
            matcher->group(status).toUTF8String(match.whole);
            // Group 2 takes part only in the Markdown form. For a bare file address its start is
            // -1, and text and target stay unset, which tells the caller to use the whole match.
            if (matcher->start(2, status) >= 0 && U_SUCCESS(status)) {
                std::string label, target;
                matcher->group(1, status).toUTF8String(label);
                matcher->group(2, status).toUTF8String(target);
                match.text = std::move(label);
                match.target = std::move(target);
            }
            result->values.push_back(std::move(match));
        }
    }
    if (cacheable) {
        // An estimate of the memory held, not a measured size: 1000 units with three links cost
        // 2000 + 384 = 2384.
        const std::size_t cost = 2 * units + 128 * result->values.size();
        const std::string key(text);
        std::lock_guard guard(cache_->mutex);
        // Two threads may miss the same text and both scan it. The second finds the entry here and
        // leaves it alone, since adding it again would put the key in the order twice and count
        // its cost twice.
        if (!cache_->entries.count(key)) {
            cache_->order.push_back(key);
            cache_->entries.emplace(key, std::make_pair(result, std::prev(cache_->order.end())));
            cache_->costs.emplace(key, cost);
            cache_->cost += cost;
            // Eviction goes by age of insertion, as a hit does not move an entry back. The new
            // entry stands last and so is the last to go.
            while (!cache_->order.empty() &&
                   (cache_->entries.size() > cacheEntries || cache_->cost > cacheCost)) {
                // This refers to the string inside the list node, so the node must be popped only
                // after both maps have been cleared of the key.
                const std::string& oldest = cache_->order.front();
                cache_->cost -= cache_->costs[oldest];
                cache_->costs.erase(oldest);
                cache_->entries.erase(oldest);
                cache_->order.pop_front();
            }
        }
    }
    return result;
}

// ---- roots and paths ----

namespace ArtifactLinks {

// The order matters to artifactPath, which tries a relative target against each root in turn: a
// file in the project wins over one of the same name in the store.
std::vector<std::string> allowedRoots(const std::string& paneProjectRoot) {
    const std::string attachments = Attachments::directory();
    return {paneProjectRoot, attachments + "/artifacts", attachments + "/staging",
            Attachments::dataDirectory() + "/exports"};
}

std::vector<std::string> canonicalRoots(const std::vector<std::string>& roots) {
    std::vector<std::string> out;
    for (const std::string& root : roots) {
        if (root.empty())
            continue;
        // A root that does not exist, such as an exports folder not yet made, is dropped here
        // without an error.
        auto resolved = realPath(std::filesystem::path(root).lexically_normal().string());
        if (!resolved)
            continue;
        struct stat info {};
        if (::stat(resolved->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        if (std::find(out.begin(), out.end(), *resolved) == out.end())
            out.push_back(std::move(*resolved));
    }
    return out;
}

// The roots must already be canonical, as canonicalRoots returns them. The file's path is compared
// after its links are resolved, so a root still spelled through a symbolic link would match
// nothing.
std::optional<std::string> canonicalAllowedFile(const std::string& path,
                                                const std::vector<std::string>& roots) {
    auto resolved = realPath(std::filesystem::path(path).lexically_normal().string());
    if (!resolved)
        return std::nullopt;
    bool inside = false;
    for (const std::string& root : roots) {
        // The character after the prefix must be a slash: root "/work/app" admits "/work/app/a.md"
        // but not "/work/apple/a.md". A path equal to the root passes here, but as a folder it is
        // refused by the regular file check below.
        if (*resolved == root ||
            (resolved->size() > root.size() && resolved->compare(0, root.size(), root) == 0 &&
             (*resolved)[root.size()] == '/')) {
            inside = true;
            break;
        }
    }
    if (!inside)
        return std::nullopt;
    struct stat info {};
    if (::stat(resolved->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return resolved;
}

std::optional<std::string> artifactPath(const std::string& target,
                                        const std::vector<std::string>& roots) {
    // Decoding comes before every check, so "%2e%2e/" is seen as "../". A malformed escape leaves
    // the target as written, which lets a file named "100%.md" be found.
    std::string text = percentDecoded(target).value_or(target);
    // A decoded "%00" would end the path early once it is handed to the system as a C string, so
    // the path checked would not be the one written.
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    if (text.starts_with("file://")) {
        std::string rest = text.substr(7);
        // Nine characters are dropped, not ten, to keep the slash: "localhost/tmp/a" becomes
        // "/tmp/a". An address with any other host does not start with a slash and is refused
        // next.
        if (rest.starts_with("localhost/"))
            rest = rest.substr(9);
        if (!rest.starts_with("/"))
            return std::nullopt;
        // A query or fragment is no part of the file name: "/tmp/a.md#L3" opens "/tmp/a.md".
        rest = rest.substr(0, rest.find_first_of("?#"));
        return canonicalAllowedFile(rest, roots);
    }
    if (text.find("../") != std::string::npos)
        return std::nullopt;
    if (text.starts_with("/"))
        return canonicalAllowedFile(text, roots);
    // Only the root being tried is passed on, so a relative target must end up inside the folder
    // it was joined to. Web addresses come this way too and normally give nothing, as no file has
    // such a path.
    for (const std::string& root : roots) {
        const std::string candidate = (std::filesystem::path(root) / text).lexically_normal();
        if (auto found = canonicalAllowedFile(candidate, {root}))
            return found;
    }
    return std::nullopt;
}

std::optional<MessageAttachment::Kind> kind(const std::string& path) {
    static const std::set<std::string> images = {"png",  "jpg",  "jpeg", "gif",
                                                 "webp", "heic", "svg"};
    static const std::set<std::string> texts = {"txt", "md", "markdown", "log", "json", "csv"};
    static const std::set<std::string> files = {"html", "htm", "pdf"};
    const std::string extension = lowerExtension(path);
    if (images.count(extension))
        return MessageAttachment::Kind::image;
    if (texts.count(extension))
        return MessageAttachment::Kind::text;
    if (files.count(extension))
        return MessageAttachment::Kind::file;
    // Files without an extension end here as well, since their extension is the empty string.
    return std::nullopt;
}

std::optional<std::string> textPreview(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[16384];
    while (true) {
        if (bytes.size() > previewLimit) {
            ::close(fd);
            return std::nullopt;
        }
        // One byte past the limit is asked for, to tell a file of exactly 131072 bytes from a
        // larger one. After eight full reads of 16384 the next asks for 1 byte: none means the
        // file is complete, one makes the size 131073 and the file is refused.
        const std::size_t want = std::min(sizeof buffer, previewLimit + 1 - bytes.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        PerfCounters::shared().add("artifact.preview.bytes", got);
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    // Checked over the whole content, because a character of several bytes may be split between
    // two reads.
    if (bytes.size() > previewLimit || !text::isValidUTF8(bytes))
        return std::nullopt;
    return bytes;
}

} // namespace ArtifactLinks

Transcript AttentionEngine::artifactLinked(Transcript transcript, const std::string& cwd) const {
    // Resolved at the first entry that holds a link and then reused for the rest, so a transcript
    // without links costs no file system calls for roots.
    std::optional<std::vector<std::string>> roots;
    for (std::size_t i = 0; i < transcript.entries.size(); ++i) {
        const TranscriptEntry& entry = transcript.entries[i];
        if (entry.role != EntryRole::assistant && entry.role != EntryRole::tool)
            continue;
        std::shared_ptr<const ArtifactLinkMatches> found =
            ArtifactLinkScanner::shared().matches(entry.text);
        std::vector<MessageAttachment> attachments;
        if (!found->values.empty()) {
            if (!roots)
                roots = ArtifactLinks::canonicalRoots(ArtifactLinks::allowedRoots(cwd));
            // Keyed by resolved path and kept per entry: two spellings of one file in an entry
            // give one attachment, labelled by the first, while a later entry may attach it again.
            std::set<std::string> resolved;
            for (const ArtifactLinkMatch& match : found->values) {
                if (roots->empty())
                    break;
                const std::string& target = match.target ? *match.target : match.whole;
                auto path = ArtifactLinks::artifactPath(target, *roots);
                // The path is recorded before its kind is checked and its copy made, so a file
                // that fails either is not tried again for this entry.
                if (!path || !resolved.insert(*path).second)
                    continue;
                auto kind = ArtifactLinks::kind(*path);
                if (!kind)
                    continue;
                const std::string extension = lowerExtension(*path);
                StagedAttachmentReference copy;
                // A failed copy costs only this link; the entry's other links and the rest of the
                // transcript go on.
                try {
                    copy = Attachments::snapshotArtifact(*path, lastComponent(*path), extension);
                } catch (const std::exception&) {
                    continue;
                }
                MessageAttachment attachment;
                attachment.kind = *kind;
                attachment.label =
                    match.text && !match.text->empty() ? *match.text : lastComponent(*path);
                // A text file that is too large or not valid UTF-8 is still attached, only without
                // its text inline.
                if (*kind == MessageAttachment::Kind::text)
                    attachment.text = ArtifactLinks::textPreview(*path);
                attachment.artifactID = copy.artifactID;
                attachment.machine = machine_;
                attachment.type = extension;
                attachments.push_back(std::move(attachment));
            }
        }
        if (!attachments.empty())
            transcript.entries.mutableAt(i) =
                transcript.entries[i].withAdditionalAttachments(attachments);
        // Images and documents a tool returned inline would make every snapshot and
        // conversation push carry their bytes; clients fetch them as artifacts instead.
        if (transcript.entries[i].toolResult)
            transcript.entries.mutableAt(i).toolResult =
                toolResultMaterializer_.materialize(*transcript.entries[i].toolResult, machine_);
    }
    return transcript;
}

} // namespace tolvan
