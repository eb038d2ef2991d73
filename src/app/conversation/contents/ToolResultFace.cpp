/*
 * Turns a tool result into pieces to draw and follows the loading of a single part. The pieces
 * keep the order of the parts, and a link becomes clickable only if its address passes the web
 * check. The loading side does no reading itself: its caller runs the resolver and the decoder and
 * reports each outcome. The resolver's outcome, or the skipping of it, comes first; for an image
 * that starts the decoding step, which a decoder's report or a failure ends.
 */
#include "app/conversation/contents/ToolResultFace.hpp"

#include <cctype>

namespace tolvan::ToolResultFace {

const char* kindName(Piece::Kind kind) {
    static const char* names[] = {"text", "image", "link", "inertLink", "file", "unsupported"};
    return names[static_cast<int>(kind)];
}

std::optional<std::string> webLink(const std::optional<std::string>& uri) {
    if (!uri)
        return std::nullopt;
    const std::size_t colon = uri->find(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    std::string scheme = uri->substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    // Spaces, control characters and DEL reject the whole address. The unsigned cast keeps UTF-8
    // bytes above 0x7f from counting as negative, and so as control characters, where char is
    // signed.
    for (char c : *uri)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return std::nullopt;
    return uri;
}

std::vector<Piece> pieces(const ToolResult& result) {
    std::vector<Piece> out;
    if (!result.parts) {
        std::string text = result.outputText();
        if (!text.empty())
            out.push_back({Piece::Kind::text, std::move(text), {}, {}, {}});
        return out;
    }
    using PartKind = ToolResultPart::Kind;
    // Each part yields exactly one piece, even a text part without text, so the number in an
    // identifier is also the part's index.
    std::size_t index = 0;
    for (const ToolResultPart& part : *result.parts) {
        Piece piece;
        piece.identifier = "tool-result-part-" + std::to_string(index++);
        switch (part.kind) {
        case PartKind::text:
            piece.kind = Piece::Kind::text;
            piece.text = part.text.value_or("");
            break;
        case PartKind::image:
            piece.kind = Piece::Kind::image;
            piece.label = part.label.value_or("Tool result image");
            break;
        case PartKind::link:
            piece.label = part.label.value_or("Resource");
            if (auto url = webLink(part.uri)) {
                piece.kind = Piece::Kind::link;
                piece.url = std::move(*url);
                piece.text = part.text.value_or("");
            } else {
                // The address is left out of the piece, so the view has only the label to show.
                piece.kind = Piece::Kind::inertLink;
            }
            break;
        case PartKind::file:
            piece.kind = Piece::Kind::file;
            piece.label = part.label.value_or("Tool result file");
            break;
        case PartKind::unsupported:
            piece.kind = Piece::Kind::unsupported;
            piece.label = part.label.value_or("Content unavailable");
            break;
        }
        out.push_back(std::move(piece));
    }
    return out;
}

PartLoad::PartLoad(ToolResultPart part) : part_(std::move(part)) {}

bool PartLoad::loads() const {
    return part_.kind == ToolResultPart::Kind::image || part_.kind == ToolResultPart::Kind::file;
}

void PartLoad::resolved(std::optional<std::string> path) {
    // An empty path is stored too, replacing one from an earlier load. An image still goes on to
    // decode, since its own bytes may serve; a file ends with an error.
    path_ = std::move(path);
    skipResolve();
}

void PartLoad::failed(std::string message) {
    error_ = std::move(message);
    decoding_ = false;
}

void PartLoad::skipResolve() {
    if (part_.kind == ToolResultPart::Kind::image) {
        decoding_ = true;
        return;
    }
    if (part_.kind == ToolResultPart::Kind::file && !path_)
        error_ = "File unavailable";
}

void PartLoad::decoded(bool image) {
    decoding_ = false;
    image_ = image;
    if (!image)
        error_ = "Image unavailable";
}

bool PartLoad::hasFile() const {
    return part_.kind == ToolResultPart::Kind::file && path_;
}

std::string PartLoad::loadingLabel() const {
    return "Loading " + (part_.label ? *part_.label : std::string("tool result"));
}

} // namespace tolvan::ToolResultFace
