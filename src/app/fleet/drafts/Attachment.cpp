/*
 * Turns image bytes, files on disk, staged references and inline bytes into draft attachments, and
 * converts attachments to and from JSON. Content from images and files ends in writeDraftFile,
 * which copies it under a fresh name into the draft folder, so the attachment no longer depends on
 * its source. File input is first offered to fromImageData where it looks like an image, and
 * becomes a plain file if that gives nothing. Staged and inline attachments write no file, so
 * byteCount and data look for whichever source is set, in a fixed order.
 */
#include "app/fleet/drafts/Attachment.hpp"

#include "agentkit/JSON.hpp"
#include "app/fleet/conversations/FleetMessages.hpp"
#include "core/daemon/TolvanPaths.hpp"
#include "platform/Base64.hpp"
#include "platform/Files.hpp"
#include "platform/Random.hpp"
#include "platform/Text.hpp"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace tolvan {

namespace AttachmentParts {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes above 0x7F give where char is signed.
std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// The extension of a file name, lower-cased; empty when it has none.
std::string extension(std::string_view name) {
    std::string base(name.substr(
        name.find_last_of('/') == std::string_view::npos ? 0 : name.find_last_of('/') + 1));
    // A dot counts only with text on both sides of it: "a.tar.GZ" gives "gz", while ".profile" and
    // "notes." give nothing.
    std::size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == base.size())
        return "";
    return lower(base.substr(dot + 1));
}

// A leading dot does not start an extension, so ".heic" comes back whole and "photo.heic" gives
// "photo".
std::string stem(const std::string& name) {
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string lastComponent(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace AttachmentParts

// Returned by reference so that the app can assign it. It starts as an empty function, which
// fromImageData tests before calling. Being a function-local static, it is built on first use,
// whatever the order in which other statics are set up.
Attachment::ImageConverter& Attachment::imageConverter() {
    static ImageConverter converter;
    return converter;
}

std::string Attachment::folder() {
    return TolvanPaths::directory() + "/draft-attachments";
}

std::optional<std::string> Attachment::imageType(std::string_view bytes) {
    // substr shortens the view when fewer than 12 bytes are given, so short or empty input matches
    // nothing instead of throwing.
    std::string_view head = bytes.substr(0, 12);
    if (head.starts_with("\x89PNG"))
        return "png";
    if (head.starts_with("\xFF\xD8\xFF"))
        return "jpeg";
    if (head.starts_with("GIF8"))
        return "gif";
    // RIFF is a container shared with other formats such as WAV, so the form type in bytes 8 to 11
    // decides. The check for 12 bytes keeps that read within the view.
    if (head.size() == 12 && head.starts_with("RIFF"))
        return head.substr(8, 4) == "WEBP" ? std::optional<std::string>("webp") : std::nullopt;
    return std::nullopt;
}

bool Attachment::isImageExtension(std::string_view extension) {
    static const char* const kinds[] = {"png",  "jpg", "jpeg", "gif", "webp", "heic", "heif",
                                        "tiff", "tif", "bmp",  "ico", "svg",  "avif"};
    std::string lower = AttachmentParts::lower(std::string(extension));
    for (const char* kind : kinds)
        if (lower == kind)
            return true;
    return false;
}

std::string Attachment::safeFileName(std::string_view name) {
    // Letters and digits of any script stay; everything else, the path separator, control
    // characters and the invisible bidirectional marks (which make a name read other than it is)
    // included, becomes "-". A byte that is not UTF-8 is one character of its own.
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            out += std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ' '
                       ? static_cast<char>(c)
                       : '-';
            ++i;
            continue;
        }
        // The lead byte tells the sequence length; a stray continuation byte (0x80 to 0xBF) gets
        // 1, which the validity test below rejects.
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        const std::string_view sequence = name.substr(i, length);
        char32_t codePoint = 0;
        // The size comparison catches a sequence cut off by the end of the name, and comes before
        // the decoding loop, which reads bytes up to i + length - 1.
        bool valid = length > 1 && sequence.size() == length && text::isValidUTF8(sequence);
        if (valid) {
            // Keeps the payload bits of the lead byte, then adds six from each following byte. For
            // "é" (C3 A9) the mask is 0xFF >> 3 = 0x1F, leaving 3, and (3 << 6) | 0x29 gives 0xE9.
            codePoint = c & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k)
                codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
        }
        if (valid && text::isAlphanumeric(codePoint)) {
            out.append(sequence);
            i += length;
        } else {
            out += '-';
            // A valid character is skipped whole and leaves one "-", even if it took three bytes.
            // After an invalid byte only that byte is skipped, so a good character right behind it
            // is still recognised.
            i += valid ? length : 1;
        }
    }
    // An empty name also lands here, since the search finds nothing in it.
    if (out.find_first_not_of(" \t\n\r") == std::string::npos)
        return "file";
    return out;
}

std::optional<std::string> Attachment::writeDraftFile(std::string_view bytes, std::string_view name,
                                                      const std::string& folder) {
    try {
        // The chmod that follows the creation is there for a folder that already existed, perhaps
        // with wider permissions.
        createDirectories(folder, 0700);
        ::chmod(folder.c_str(), 0700);
        // The UUID keeps two attachments of the same name apart. safeFileName has replaced every
        // slash, so the file lies directly in the folder whatever the name holds.
        std::string path = folder + "/" + randomUUID() + "-" + safeFileName(name);
        writeFileAtomically(path, bytes, 0600);
        return path;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Attachment> Attachment::fromImageData(std::string_view bytes,
                                                    const std::optional<std::string>& name,
                                                    const std::string& folder) {
    std::optional<std::string> format = imageType(bytes);
    std::string content;
    bool unchanged = true;
    if (format) {
        content = std::string(bytes);
    } else {
        // Calling an empty std::function throws, hence the test first; without a converter, bytes
        // of an unrecognised format give no attachment.
        auto converted = imageConverter() ? imageConverter()(bytes) : std::nullopt;
        if (!converted)
            return std::nullopt;
        content = std::move(converted->first);
        format = converted->second;
        unchanged = false;
    }
    // Measured after any conversion, because the converted bytes are what gets stored. Exactly
    // maxBytes is still accepted.
    if (content.size() > maxBytes)
        return std::nullopt;
    std::string chosen;
    // Unconverted bytes keep the given name, even if its extension differs from the detected
    // format. Converted bytes need a new extension: "IMG_1.HEIC" turned into "jpeg" becomes
    // "IMG_1.jpeg", and without a name the result is "image.jpeg".
    if (name && !name->empty() && unchanged) {
        chosen = *name;
    } else {
        std::string base = name ? AttachmentParts::stem(*name) : "";
        chosen = (base.empty() ? "image" : base) + "." + *format;
    }
    std::optional<std::string> path = writeDraftFile(content, chosen, folder);
    if (!path)
        return std::nullopt;
    // The values follow the member order of Attachment, so reordering its fields changes what this
    // sets. The id is a new UUID, not the one in the file name.
    return Attachment{randomUUID(), std::nullopt, path, *format, chosen, true, std::nullopt};
}

std::optional<Attachment> Attachment::fromFile(std::string_view bytes, const std::string& name,
                                               const std::string& folder) {
    std::string ext = AttachmentParts::extension(name);
    // Either the extension or the bytes are enough to try the image road. When that fails, the
    // content goes on as an ordinary file: an "svg" without a converter keeps its type but has
    // isImage false.
    if (isImageExtension(ext) || imageType(bytes))
        if (std::optional<Attachment> image = fromImageData(bytes, name, folder))
            return image;
    if (bytes.size() > maxBytes)
        return std::nullopt;
    std::optional<std::string> path = writeDraftFile(bytes, name, folder);
    if (!path)
        return std::nullopt;
    return Attachment{randomUUID(), std::nullopt, path,        ext.empty() ? "bin" : ext,
                      name,         false,        std::nullopt};
}

std::optional<Attachment> Attachment::fromContentsOf(const std::string& path,
                                                     const std::string& folder) {
    struct stat info {};
    // The size is checked before reading, so an oversized file is never loaded into memory.
    // Testing for a regular file also keeps out folders, pipes and devices.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return std::nullopt;
    std::string name = AttachmentParts::lastComponent(path);
    std::string ext = AttachmentParts::extension(name);
    std::string content;
    try {
        content = readFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Only the extension selects the image road here, unlike in fromFile: PNG bytes in "scan.bin"
    // stay a plain file of type "bin".
    if (isImageExtension(ext))
        if (std::optional<Attachment> image = fromImageData(content, name, folder))
            return image;
    std::optional<std::string> copy = writeDraftFile(content, name, folder);
    if (!copy)
        return std::nullopt;
    return Attachment{randomUUID(), std::nullopt, copy,        ext.empty() ? "bin" : ext,
                      name,         false,        std::nullopt};
}

// Nothing is copied or read; type and name come from the reference, and the image flag from
// treating its type as an extension.
Attachment Attachment::fromStaged(const StagedAttachmentReference& reference) {
    return Attachment{randomUUID(),   std::nullopt,   std::nullopt,
                      reference.type, reference.name, isImageExtension(reference.type),
                      reference};
}

Attachment Attachment::fromInlineData(std::string bytes, const std::string& name) {
    Attachment attachment;
    attachment.id = randomUUID();
    // The type is worked out while the bytes are still here, since they are moved into the
    // attachment at the end, and before isImage, which is derived from it.
    attachment.type = sniffAttachmentType(bytes, name);
    attachment.name = safeAttachmentName(name);
    attachment.isImage = isPictureType(attachment.type);
    attachment.inlineData = std::move(bytes);
    return attachment;
}

std::uint64_t Attachment::byteCount() const {
    // A negative staged size counts as 0; converted directly to the unsigned result it would
    // become a huge number.
    if (staged)
        return static_cast<std::uint64_t>(std::max<std::int64_t>(staged->size, 0));
    if (localPath) {
        struct stat info {};
        return ::stat(localPath->c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size)
                                                      : 0;
    }
    return inlineData ? inlineData->size() : 0;
}

std::string Attachment::data() const {
    // A failed read is swallowed on purpose so that the inline bytes can stand in. A purely staged
    // attachment gives an empty string here, although byteCount reports its size.
    if (localPath) {
        try {
            return readFile(*localPath);
        } catch (const std::exception&) {
        }
    }
    return inlineData.value_or("");
}

JSON Attachment::encode() const {
    JSON::Object object;
    object.insert_or_assign("id", JSON(id));
    // Unset optionals are left out rather than written as null, and decode leaves them unset in
    // turn. Inline bytes may be anything, so they travel as Base64 to fit a JSON string.
    if (inlineData)
        object.insert_or_assign("inlineData", JSON(base64Encode(*inlineData)));
    if (localPath)
        object.insert_or_assign("localPath", JSON(*localPath));
    object.insert_or_assign("type", JSON(type));
    object.insert_or_assign("name", JSON(name));
    object.insert_or_assign("isImage", JSON(isImage));
    if (staged)
        object.insert_or_assign("staged", staged->encode());
    return JSON(std::move(object));
}

Attachment Attachment::decode(const JSON& json) {
    auto text = [&](std::string_view key) -> std::string {
        const auto* value = json.stringMember(key);
        if (!value)
            throw JSONError("attachment: missing " + std::string(key));
        return std::string(*value);
    };
    Attachment attachment;
    attachment.id = text("id");
    attachment.type = text("type");
    attachment.name = text("name");
    std::optional<bool> image = json.boolMember("isImage");
    if (!image)
        throw JSONError("attachment: missing isImage");
    attachment.isImage = *image;
    // Optional, but when present it must decode: bad Base64 throws instead of giving an attachment
    // without its content.
    if (const auto* data = json.stringMember("inlineData")) {
        std::optional<std::string> bytes = base64Decode(std::string_view(*data));
        if (!bytes)
            throw JSONError("attachment: inlineData is not Base64");
        attachment.inlineData = std::move(bytes);
    }
    if (const auto* path = json.stringMember("localPath"))
        attachment.localPath = std::string(*path);
    if (const JSON* staged = json.member("staged"); staged && !staged->isNull())
        attachment.staged = StagedAttachmentReference::decode(*staged);
    return attachment;
}

} // namespace tolvan
