// The values of the message road (attachment names and types). Drafts and prompt lines are
// PromptLines'; the pending messages are PendingMessages'.

#include "app/fleet/Fleet.hpp"

#include <algorithm>
#include <cctype>

namespace tolvan {

namespace FleetMessages {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
    // char can hold.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace FleetMessages

// Values ---------------------------------------------------------------------------------------

std::string safeAttachmentName(std::string_view name) {
    // Both separators count, so "a\b/c.txt" gives "c.txt"; a name ending in one leaves nothing and
    // falls through to "attachment".
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string out;
    for (char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            out += c;
    // Runs after the control characters are gone, so none of them can shield a leading dot; "..
    // .env" becomes "env".
    std::size_t start = out.find_first_not_of(". ");
    out = start == std::string::npos ? std::string() : out.substr(start);
    if (out.size() > 200) {
        // Keep whole UTF-8 sequences: never cut before a continuation byte.
        std::size_t cut = 200;
        // With a three-byte character starting at byte 199, out[200] is a continuation byte, so
        // the cut moves back to 199 and the whole character goes.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        out.resize(cut);
    }
    return out.empty() ? "attachment" : out;
}

std::string sniffAttachmentType(std::string_view bytes, std::string_view name) {
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        // The size test comes first because substr throws when `at` lies past the end.
        return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
    };
    if (starts("\x89PNG\r\n\x1a\n"))
        return "png";
    if (starts("\xff\xd8\xff"))
        return "jpg";
    if (starts("GIF87a") || starts("GIF89a"))
        return "gif";
    if (starts("RIFF") && starts("WEBP", 8))
        return "webp";
    if (starts("BM"))
        return "bmp";
    // The explicit length keeps the zero byte, at which a plain literal would end.
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return "tiff";
    if (starts("ftypheic", 4) || starts("ftypheix", 4) || starts("ftypmif1", 4))
        return "heic";
    if (starts("%PDF-"))
        return "pdf";
    // Content wins over the name: a .docx file begins with these bytes too and is reported as
    // "zip".
    if (starts(std::string_view("PK\x03\x04", 4)))
        return "zip";
    std::string base = safeAttachmentName(name);
    std::size_t dot = base.rfind('.');
    // "notes.tar.GZ" gives "gz"; a trailing dot or more than 10 characters after the last dot
    // gives "bin".
    if (dot != std::string::npos && dot + 1 < base.size() && base.size() - dot - 1 <= 10) {
        std::string extension = FleetMessages::lower(base.substr(dot + 1));
        if (std::all_of(extension.begin(), extension.end(),
                        [](unsigned char c) { return std::isalnum(c) != 0; }))
            return extension;
    }
    return "bin";
}

bool isPictureType(std::string_view type) {
    static const char* pictures[] = {"png",  "jpg",  "jpeg", "gif", "webp",
                                     "heic", "heif", "tiff", "bmp"};
    std::string lowered = FleetMessages::lower(type);
    return std::any_of(std::begin(pictures), std::end(pictures),
                       [&](const char* p) { return lowered == p; });
}

} // namespace tolvan
