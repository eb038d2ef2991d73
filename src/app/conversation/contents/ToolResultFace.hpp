#pragma once
// What a tool call's outcome shows under its step: one piece per part of the result (text,
// image, web link, file, or a part the app cannot show), or, for a result without parts, its
// output text. Images and files load through the artifact resolver and the image decoder;
// `PartLoad` is one part's loading, whose steps the view runs and whose faces it draws.

#include "agentkit/tools/ToolResult.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tolvan::ToolResultFace {

struct Piece {
    enum class Kind { text, image, link, inertLink, file, unsupported };
    Kind kind = Kind::text;
    /// A text block's text, or the text block that follows a link.
    std::string text;
    /// A link's, file's or image's words; "Resource", "Tool result file", ...
    std::string label;
    /// A web link's address.
    std::string url;
    /// "tool-result-part-" and the part's position; empty for a result without parts.
    std::string identifier;
};
const char* kindName(Piece::Kind kind);

/// The address of a web link: a URI whose scheme, lower-cased, is http or https.
std::optional<std::string> webLink(const std::optional<std::string>& uri);

/// The pieces shown for a result: none for present but empty parts, and none for a result
/// without parts whose output text is empty.
std::vector<Piece> pieces(const ToolResult& result);

/// One image or file part's loading: first the resolver (when the part names an attachment),
/// then, for an image, the decoder. A retry runs the same steps and keeps the last message on
/// screen until a load succeeds or a new message replaces it.
class PartLoad {
public:
    explicit PartLoad(ToolResultPart part);

    /// Whether the part loads at all (images and files).
    bool loads() const;
    /// Whether a load asks the resolver first.
    bool resolves() const { return part_.attachment.has_value(); }
    /// The resolver ended: a local path or none, or a failure with its message.
    void resolved(std::optional<std::string> path);
    void failed(std::string message);
    /// For a part without an attachment: the load goes straight to its decode or its end.
    void skipResolve();
    /// The decoder ended (images): whether an image came from the path or the bytes.
    void decoded(bool image);

    /// Where the decoder reads: the resolved path first, then the part's own bytes.
    const std::optional<std::string>& path() const { return path_; }
    bool hasData() const { return part_.data && !part_.data->empty(); }
    /// Whether the decoder has to run now (an image part past its resolver).
    bool decodes() const { return decoding_; }

    bool hasImage() const { return image_; }
    /// The file button shows once a file part has its local path.
    bool hasFile() const;
    const std::optional<std::string>& error() const { return error_; }
    /// The progress indicator's spoken label: "Loading " and the label, or "tool result".
    std::string loadingLabel() const;
    const ToolResultPart& part() const { return part_; }

private:
    ToolResultPart part_;
    std::optional<std::string> path_;
    std::optional<std::string> error_;
    bool image_ = false;
    bool decoding_ = false;
};

} // namespace tolvan::ToolResultFace
