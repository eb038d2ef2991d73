/*
 * Works out what an attachment's card shows from its record and from an image probe the caller has
 * already filled in; no file is opened here. fileType feeds preview through webPreviewable, while
 * digestLabel and oversizedNote only word the text around it.
 */
#include "app/conversation/artifacts/ArtifactCards.hpp"

#include <algorithm>
#include <cctype>

namespace tolvan::artifacts {

namespace {

std::string lowerType(std::string_view text) {
    std::string out(text);
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values, which bytes above 127 can be.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

/// The extensionOf of the last path component, without its dot; empty when it has none (a dot
/// that starts the name, as in ".profile", makes no extensionOf).
std::string extensionOf(std::string_view path) {
    // The directories are cut off first so that a dot in one of them is not taken for the
    // extension: "/a.b/notes" gives nothing, "/a.b/notes.tar.gz" gives "gz".
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(name.substr(dot + 1));
}

} // namespace

std::string fileType(const MessageAttachment& attachment) {
    if (attachment.type && !attachment.type->empty())
        return lowerType(*attachment.type);
    // Once a path is set it settles the type, even when it has no extension; the label is read
    // only without a path.
    if (attachment.path)
        return lowerType(extensionOf(*attachment.path));
    return lowerType(extensionOf(attachment.label));
}

bool webPreviewable(std::string_view fileType) {
    return fileType == "html" || fileType == "htm";
}

Preview preview(const MessageAttachment& attachment, const ImageProbe& image) {
    // The type is tested before the kind, so an attachment marked as an image but typed "html" is
    // still a page.
    if (webPreviewable(fileType(attachment)))
        return Preview::page;
    if (attachment.kind == MessageAttachment::Kind::image && image.readable) {
        // The limit itself still passes: 6000 × 4000 is exactly 24,000,000 and is shown, 6001 ×
        // 4000 is oversized.
        if (image.width * image.height > imagePixelLimit)
            return Preview::oversized;
        return Preview::image;
    }
    return Preview::document;
}

std::optional<std::string> digestLabel(const MessageAttachment& attachment) {
    if (!attachment.artifactID || attachment.artifactID->empty())
        return std::nullopt;
    // Characters, not bytes: an identifier is hexadecimal, but a record may carry anything.
    const std::string& id = *attachment.artifactID;
    std::size_t end = 0;
    for (int count = 0; end < id.size() && count < 12; ++count) {
        ++end;
        // UTF-8 continuation bytes have 10 as their top bits; taking them along with their lead
        // byte keeps the cut from splitting a character, so a two-byte "é" counts once.
        while (end < id.size() && (static_cast<unsigned char>(id[end]) & 0xC0) == 0x80)
            ++end;
    }
    return "SHA " + id.substr(0, end);
}

std::string oversizedNote(const ImageProbe& image) {
    return "Too large to preview (" + std::to_string(image.width) + " \u00d7 " +
           std::to_string(image.height) + ")";
}

} // namespace tolvan::artifacts
