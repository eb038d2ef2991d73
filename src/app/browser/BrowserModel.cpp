/*
 * Tracks one shown document through a loading flag and a random token. startNavigation raises the
 * flag, and changeAddress commits a new document while it is set, otherwise only the history
 * moves. Every commit passes through commitNavigation, which replaces the token, drops what
 * belonged to the old page and ends in finishNavigation. receivePick stamps a pick with the
 * current token, and takePickedContext compares that stamp with the identity being captured.
 */
#include "app/browser/BrowserModel.hpp"

#include "platform/Text.hpp"

#include <cstdio>
#include <random>

namespace tolvan {

// An empty url leaves address_ unset, so shownAddress can fall through to the web view's address;
// the token exists before any navigation.
BrowserModel::BrowserModel(std::string url) : documentToken_(newToken()) {
    if (!url.empty())
        address_ = std::move(url);
}

std::string BrowserModel::newToken() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // Two 64-bit values, zero-padded to 16 digits each, give 32 characters plus the terminating
    // null; without the padding the length would vary.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    return text;
}

bool BrowserModel::setNote(std::optional<std::string> note) {
    if (note_ == note)
        return false;
    note_ = std::move(note);
    return true;
}

void BrowserModel::startPicking() {
    picking_ = true;
    setNote("Tap a page element");
}

void BrowserModel::commitNavigation(const std::optional<std::string>& current, bool back,
                                    bool forward) {
    documentToken_ = newToken();
    errors_.clear();
    // The flag is raised here but not cleared: a pick made on page A still counts as lost after
    // moves to B and then C, until takePickedContext reports it or a new pick arrives.
    if (pickedContext_ || pickedToken_)
        pickInvalidated_ = true;
    pickedContext_.reset();
    pickedToken_.reset();
    picking_ = false;
    finishNavigation(current, back, forward);
}

void BrowserModel::finishNavigation(const std::optional<std::string>& current, bool back,
                                    bool forward) {
    loading_ = false;
    if (current && !current->empty())
        address_ = current;
    canGoBack_ = back;
    canGoForward_ = forward;
}

void BrowserModel::startNavigation(const std::string& url) {
    if (address_ && *address_ == url) {
        loading_ = false;
        commitNavigation(url, canGoBack_, canGoForward_);
        return;
    }
    loading_ = true;
}

void BrowserModel::changeAddress(const std::optional<std::string>& current, bool back,
                                 bool forward) {
    if (loading_) {
        loading_ = false;
        commitNavigation(current, back, forward);
        return;
    }
    // Still the document a capture names: its address stays the one it was loaded at.
    canGoBack_ = back;
    canGoForward_ = forward;
}

void BrowserModel::appendError(const std::string& text) {
    errors_.push_back(text::graphemePrefix(text, errorLength));
    // With 51 entries this erases the first and keeps the newest 50.
    if (errors_.size() > errorLimit)
        errors_.erase(errors_.begin(), errors_.end() - errorLimit);
}

void BrowserModel::receivePick(const PickMessage& message,
                               const std::optional<std::string>& current) {
    picking_ = false;
    std::string page = current && !current->empty() ? *current : address_.value_or("");
    pickedToken_ = documentToken_;
    pickInvalidated_ = false;
    auto field = [&](const char* key) -> std::optional<std::string> {
        auto found = message.find(key);
        if (found == message.end())
            return std::nullopt;
        return found->second;
    };
    pickedContext_ =
        ReviewPageContext::make(page, field("kind").value_or("element"), field("selector"),
                                field("tag"), field("text"), field("html"), field("quote"));
    setNote(pickedContext_->selector ? "Targeted " + *pickedContext_->selector
                                     : std::string("Target selected"));
}

namespace {

// The recorded address wins; the web view's is used only while none is recorded, and an empty one
// counts as unknown.
std::optional<std::string> shownAddress(const std::optional<std::string>& address,
                                        const std::optional<std::string>& current) {
    if (address)
        return address;
    if (current && !current->empty())
        return current;
    return std::nullopt;
}

} // namespace

BrowserDocumentIdentity
BrowserModel::documentIdentity(const std::string& fallback,
                               const std::optional<std::string>& current) const {
    return {shownAddress(address_, current).value_or(fallback), documentToken_};
}

// After a reload of the same address this is false: the address still matches, but the token is
// new.
bool BrowserModel::isCurrent(const BrowserDocumentIdentity& identity,
                             const std::optional<std::string>& current) const {
    auto shown = shownAddress(address_, current);
    return identity.documentToken == documentToken_ && shown && *shown == identity.address;
}

std::pair<std::optional<ReviewPageContext>, bool>
BrowserModel::takePickedContext(const BrowserDocumentIdentity& identity,
                                const std::string& address) {
    if (pickedContext_) {
        // Token and address must both match. A match leaves the pick stored, so a second capture
        // of the same document gets it again.
        if (pickedToken_ == identity.documentToken && pickedContext_->url == identity.address) {
            const ReviewPageContext& c = *pickedContext_;
            return {ReviewPageContext::make(address, c.kind, c.selector, c.tag, c.text, c.html,
                                            c.quote),
                    false};
        }
        // Dropping the flag together with the pick keeps one loss from being reported twice.
        pickedContext_.reset();
        pickedToken_.reset();
        pickInvalidated_ = false;
        return {std::nullopt, true};
    }
    if (pickInvalidated_) {
        pickInvalidated_ = false;
        return {std::nullopt, true};
    }
    return {std::nullopt, false};
}

} // namespace tolvan
