/*
 * Swaps the inline bytes of tool result parts for references to stored artifacts and keeps recent
 * references in a least recently used cache. materialize copies the result and passes each part to
 * materializePart, which asks cached first and, on a miss, stores the bytes and calls remember.
 * The lock is held only inside cached and remember, so two threads may store the same bytes at
 * once; the later remember then overwrites the earlier reference.
 */
#include "core/records/ToolResultMaterializer.hpp"

#include "core/records/Attachments.hpp"
#include "platform/Text.hpp"

namespace tolvan {

// Compares the whole lower-cased text, so "IMAGE/PNG" gives "png" but "text/plain; charset=utf-8"
// gives "bin".
std::string ToolResultMaterializer::extension(const std::optional<std::string>& mimeType) {
    if (!mimeType)
        return "bin";
    const std::string type = text::lowercased(*mimeType);
    if (type == "image/png")
        return "png";
    if (type == "image/jpeg")
        return "jpg";
    if (type == "image/gif")
        return "gif";
    if (type == "image/webp")
        return "webp";
    if (type == "application/pdf")
        return "pdf";
    if (type == "text/plain")
        return "txt";
    if (type == "text/html")
        return "html";
    return "bin";
}

std::optional<StagedAttachmentReference> ToolResultMaterializer::cached(const std::string& data) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = cache_.find(data);
    if (found == cache_.end())
        return std::nullopt;
    // Marks the entry as the youngest. splice relinks the node without copying it, so the iterator
    // held in the entry stays valid.
    ages_.splice(ages_.end(), ages_, found->second.age);
    return found->second.reference;
}

void ToolResultMaterializer::remember(const std::string& data,
                                      StagedAttachmentReference reference) {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = cache_.find(data);
    if (found != cache_.end()) {
        found->second.reference = std::move(reference);
        ages_.splice(ages_.end(), ages_, found->second.age);
        return;
    }
    const std::int64_t cost = static_cast<std::int64_t>(data.size());
    if (cost > costLimit)
        return; // would evict everything and still not fit
    // At 128 entries, 128 + 1 exceeds countLimit and the oldest entry goes. Its size is subtracted
    // and its key erased before the pop, since both steps read the string in the front node.
    while (!ages_.empty() && (cache_.size() + 1 > countLimit || cost_ + cost > costLimit)) {
        cost_ -= static_cast<std::int64_t>(ages_.front().size());
        cache_.erase(ages_.front());
        ages_.pop_front();
    }
    ages_.push_back(data);
    cache_.emplace(data, Entry{std::move(reference), std::prev(ages_.end())});
    cost_ += cost;
}

ToolResultPart ToolResultMaterializer::materializePart(const ToolResultPart& part,
                                                       const std::string& machine) {
    if (!part.data)
        return part;
    const std::string ext = extension(part.mimeType);
    std::optional<StagedAttachmentReference> reference = cached(*part.data);
    // The same bytes can return under another MIME type. A cached reference of type "png" does not
    // serve a part whose extension is "bin", so the bytes are stored again.
    if (!reference || reference->type != ext) {
        try {
            reference = Attachments::snapshotArtifactData(*part.data, "tool-result." + ext, ext);
            remember(*part.data, *reference);
        } catch (const std::exception&) {
            // A part that fails turns into a label without data, and the loop in materialize
            // carries on with the rest.
            ToolResultPart placeholder;
            placeholder.kind = ToolResultPart::Kind::unsupported;
            placeholder.label = part.label.value_or("Content") + " unavailable";
            return placeholder;
        }
    }
    ToolResultPart out = part;
    out.data.reset();
    MessageAttachment attachment;
    attachment.kind = part.kind == ToolResultPart::Kind::image ? MessageAttachment::Kind::image
                                                               : MessageAttachment::Kind::file;
    attachment.label = part.label.value_or("Tool result");
    attachment.artifactID = reference->artifactID;
    attachment.machine = machine;
    attachment.type = reference->type;
    out.attachment = std::move(attachment);
    return out;
}

ToolResult ToolResultMaterializer::materialize(const ToolResult& result,
                                               const std::string& machine) {
    if (!result.parts)
        return result;
    ToolResult out = result;
    for (ToolResultPart& part : *out.parts)
        part = materializePart(part, machine);
    return out;
}

} // namespace tolvan
