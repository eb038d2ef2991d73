#pragma once
// What the cards under an attachment's chip show: the attachment's file type, whether it is a
// page shown in the secure web view, an image, or a line with its name, and the footer's digest.
// Pure; any thread.

#include "agentkit/RecordEvent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan::artifacts {

/// The attachment's `type` when set, else the extension of its path, else of its label; lower
/// case. Empty when none of them has one.
std::string fileType(const MessageAttachment& attachment);
/// "html" and "htm" are shown as pages; nothing else is.
bool webPreviewable(std::string_view fileType);

/// An image larger than this is not decoded for a card: a photograph of a few megapixels fits
/// easily, a 50-megapixel scan would take hundreds of megabytes and seconds to decode.
constexpr std::int64_t imagePixelLimit = 24'000'000;

/// What an image file turned out to be when its header was read.
struct ImageProbe {
    bool readable = false;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

enum class Preview { page, image, document, oversized };
/// The card's preview: a page for a web-previewable type; an image for an image attachment whose
/// file reads as an image within the pixel limit; `oversized` for one past it; otherwise the
/// document line (an unreadable image included).
Preview preview(const MessageAttachment& attachment, const ImageProbe& image);

/// "SHA " and the first 12 characters of the artifact identifier (all of it when shorter);
/// nothing without one.
std::optional<std::string> digestLabel(const MessageAttachment& attachment);

/// The note beside an oversized image's name: "Too large to preview (W × H)".
std::string oversizedNote(const ImageProbe& image);

} // namespace tolvan::artifacts
