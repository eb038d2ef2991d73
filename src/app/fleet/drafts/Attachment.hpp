#pragma once
// One file or image attached to a message draft. Its content is copied into the draft-attachments
// folder when it is made, so a draft survives a restart; an attachment may instead stand for a
// file already staged on a machine. Making one never throws: a failure gives no attachment.

#include "core/records/AttachmentTypes.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tolvan {

class JSON;

struct Attachment {
    /// Content over this size gives no attachment (100 MiB).
    static constexpr std::uint64_t maxBytes = 104'857'600;

    std::string id;
    std::optional<std::string> inlineData;
    std::optional<std::string> localPath;
    /// A lower-case extension: the detected image format, the name's extension, or "bin".
    std::string type;
    std::string name;
    bool isImage = false;
    std::optional<StagedAttachmentReference> staged;

    bool operator==(const Attachment&) const = default;

    /// Re-encodes image bytes of a format the detector does not know (HEIF to JPEG at 0.85,
    /// anything else to PNG): the new bytes and their format. Without one (headless) no such
    /// bytes become images. The app installs the platform's image codecs here.
    using ImageConverter =
        std::function<std::optional<std::pair<std::string, std::string>>(std::string_view)>;
    static ImageConverter& imageConverter();

    /// The data directory's "draft-attachments" folder.
    static std::string folder();

    /// "png", "jpeg", "gif" or "webp" from the first bytes; nothing otherwise.
    static std::optional<std::string> imageType(std::string_view bytes);
    /// Whether an extension names a kind of image.
    static bool isImageExtension(std::string_view extension);
    /// Letters, digits and ".-_ " stay, any other character becomes "-"; "file" when nothing
    /// but white space is left.
    static std::string safeFileName(std::string_view name);
    /// Writes the bytes atomically to a new "<UUID>-<safe name>" file in the folder (made 0700);
    /// its path, or nothing when it cannot be written.
    static std::optional<std::string>
    writeDraftFile(std::string_view bytes, std::string_view name,
                   const std::string& folder = Attachment::folder());

    static std::optional<Attachment>
    fromImageData(std::string_view bytes, const std::optional<std::string>& name,
                  const std::string& folder = Attachment::folder());
    static std::optional<Attachment> fromFile(std::string_view bytes, const std::string& name,
                                              const std::string& folder = Attachment::folder());
    /// From a file on disk: nothing for a folder, an unreadable file or one over the limit.
    static std::optional<Attachment>
    fromContentsOf(const std::string& path, const std::string& folder = Attachment::folder());
    static Attachment fromStaged(const StagedAttachmentReference& reference);
    /// Bytes kept in the draft itself (a message given back after a failed send): the name
    /// reduced to a safe base name, the type and image flag taken from the bytes.
    static Attachment fromInlineData(std::string bytes, const std::string& name);

    /// The staged size, else the local file's size (0 when unreadable), else the inline length.
    std::uint64_t byteCount() const;
    /// The local file's content, else the inline data, else nothing.
    std::string data() const;

    JSON encode() const;
    /// Throws JSONError when "id", "type", "name" or "isImage" is missing or ill-typed.
    static Attachment decode(const JSON& json);
};

} // namespace tolvan
