#pragma once
// The attachments of a message as chips at the trailing side: pasted text folds open under its
// chip; a file is made local first (the resolver) and then previewed under the chip (HTML pages
// and images) or opened outside the row. This is one row's state and what each click and each
// finished fetch does to it; the view runs the fetches and draws the faces.

#include "agentkit/RecordEvent.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tolvan {

// The file type and what previews as a page are the artifact cards' rules (ArtifactCards.hpp):
// the row and its cards judge an attachment alike.
namespace AttachmentFiles {
/// Shown under its chip once local: a web page (by its file type) or an image.
bool isInline(const MessageAttachment& attachment);
/// "photo", "doc.plaintext" or "paperclip".
std::string symbol(const MessageAttachment& attachment);
/// The chip's tooltip: the path, else the artifact identifier, else the label.
std::string tooltip(const MessageAttachment& attachment);
} // namespace AttachmentFiles

class AttachmentsState {
public:
    enum class Accessory { none, progress, chevron, arrow };
    enum class Expansion { none, text, preview, error };

    /// What a step asks of the view, in this order: tell the row heights that the row's height
    /// changes and flip the expansion in an animation; start a fetch; open a local file.
    struct Effect {
        bool toggled = false;
        bool fetch = false;
        std::optional<std::string> open;
    };

    explicit AttachmentsState(std::vector<MessageAttachment> attachments);

    const std::vector<MessageAttachment>& attachments() const { return attachments_; }
    std::size_t size() const { return attachments_.size(); }

    Accessory accessory(std::size_t index) const;
    /// Whether the chip's chevron is turned: its expansion is the one shown.
    bool isOpened(std::size_t index) const { return opened_ == index; }
    std::optional<std::size_t> opened() const { return opened_; }
    /// What shows under the chip: nothing unless it is the opened one.
    Expansion expansion(std::size_t index) const;
    std::optional<std::string> localPath(std::size_t index) const;
    std::optional<std::string> error(std::size_t index) const;
    bool loading(std::size_t index) const { return loading_.contains(index); }

    Effect click(std::size_t index);
    Effect open(std::size_t index);
    /// The preview card's "Retry": the local copy is forgotten and made anew.
    Effect fetchAgain(std::size_t index);
    /// A fetch ended with a local path, with nothing, or with a failure's text.
    Effect fetched(std::size_t index, std::optional<std::string> path);
    Effect failed(std::size_t index, const std::string& reason);

private:
    Effect toggle(std::size_t index);
    bool valid(std::size_t index) const { return index < attachments_.size(); }

    std::vector<MessageAttachment> attachments_;
    std::optional<std::size_t> opened_;
    std::map<std::size_t, std::string> localPaths_;
    std::set<std::size_t> loading_;
    std::map<std::size_t, std::string> errors_;
};

} // namespace tolvan
