#pragma once
// What one in-app browser window knows of the page it shows, without the web view itself: the
// document shown now (a token replaced at every committed navigation), the page's script errors,
// the status note, and the element or selection the user picked as the target of a page review.
// The web view reports its navigations and the page scripts' messages here; a page review asks
// here whether the picked target still belongs to the document it captured.
//
// Threads: main thread only, like the web view that feeds it.

#include "core/review/ReviewMessage.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvan {

/// One shown document at one moment: its address and the token of its navigation.
struct BrowserDocumentIdentity {
    std::string address;
    std::string documentToken;
    bool operator==(const BrowserDocumentIdentity&) const = default;
};

/// What a pick message of the page carried; a value the page did not send as text is absent.
using PickMessage = std::map<std::string, std::string>;

class BrowserModel {
public:
    static constexpr std::size_t errorLimit = 50, errorLength = 2000;

    explicit BrowserModel(std::string url);

    const std::optional<std::string>& address() const { return address_; }
    bool canGoBack() const { return canGoBack_; }
    bool canGoForward() const { return canGoForward_; }
    const std::vector<std::string>& errors() const { return errors_; }
    const std::optional<std::string>& note() const { return note_; }
    const std::optional<ReviewPageContext>& pickedContext() const { return pickedContext_; }
    bool pickInvalidatedByNavigation() const { return pickInvalidated_; }
    const std::string& documentToken() const { return documentToken_; }
    bool picking() const { return picking_; }

    /// False when the note already was `note`: observers see no change.
    bool setNote(std::optional<std::string> note);
    /// Arms the pick: the caller then runs the element-pick script in the page.
    void startPicking();

    /// A new document was committed: new token, no errors, the pick lost (and remembered as
    /// lost when there was one); then what a finished navigation does.
    void commitNavigation(const std::optional<std::string>& current, bool back, bool forward);
    /// A navigation finished: the web view's address (kept when it has none) and history.
    void finishNavigation(const std::optional<std::string>& current, bool back, bool forward);
    /// The web view began loading a document at `url`. Loading the shown address again (a
    /// reload) commits at once, as no change of address follows; another address commits
    /// when the web view's address changes to it.
    void startNavigation(const std::string& url);
    /// The web view's address changed: a new document when a load had begun, else a move
    /// within the shown document (a fragment, the page's own route), which keeps its token,
    /// its errors, its pick and the address it was loaded at; only the history follows.
    void changeAddress(const std::optional<std::string>& current, bool back, bool forward);

    /// A script error of the current document: cut to its first errorLength characters (whole
    /// ones, so the text stays valid UTF-8), the oldest dropped past errorLimit.
    void appendError(const std::string& text);
    /// The page's pick: the target of the current document at `current` (the web view's
    /// address; the message's own url is the page's word and not used).
    void receivePick(const PickMessage& message, const std::optional<std::string>& current);

    /// The shown document: `address`, else the web view's `current` address, else `fallback`.
    BrowserDocumentIdentity documentIdentity(const std::string& fallback,
                                             const std::optional<std::string>& current = {}) const;
    /// Whether `identity` still names the shown document (its address read as documentIdentity
    /// reads it); false while no address is known at all.
    bool isCurrent(const BrowserDocumentIdentity& identity,
                   const std::optional<std::string>& current = {}) const;
    /// The picked target for a capture of `identity`, its url made `address`; the flag says a
    /// pick was lost to another document (reported once).
    std::pair<std::optional<ReviewPageContext>, bool>
    takePickedContext(const BrowserDocumentIdentity& identity, const std::string& address);

    /// A fresh random token (128 bits as 32 hex digits).
    static std::string newToken();

private:
    std::optional<std::string> address_;
    bool canGoBack_ = false;
    bool canGoForward_ = false;
    std::vector<std::string> errors_;
    std::optional<std::string> note_;
    std::optional<ReviewPageContext> pickedContext_;
    std::optional<std::string> pickedToken_;
    bool pickInvalidated_ = false;
    std::string documentToken_;
    bool picking_ = false;
    bool loading_ = false;
};

} // namespace tolvan
