// The browser model without a web view: the page's errors bounded to the current document, the
// pick and what a capture gets of it across navigations, and the identity a capture checks.

#include "app/browser/BrowserModel.hpp"
#include "app/browser/PageScripts.hpp"

#include <gtest/gtest.h>

using namespace tolvan;

namespace browsermodel {

TEST(BrowserModel, ErrorsAreBoundedAndBelongToTheCurrentDocument) {
    BrowserModel model("http://localhost:3000/");
    for (int i = 1; i <= 51; ++i)
        model.appendError("e" + std::to_string(i));
    ASSERT_EQ(model.errors().size(), 50u);
    EXPECT_EQ(model.errors().front(), "e2");
    EXPECT_EQ(model.errors().back(), "e51");

    model.appendError(std::string(2500, 'x'));
    EXPECT_EQ(model.errors().back().size(), 2000u);
    // Characters, not bytes: 2,500 "é" keep 2,000 of them, and a cut never splits one.
    std::string accents;
    for (int i = 0; i < 2500; ++i)
        accents += "é";
    model.appendError(accents);
    EXPECT_EQ(model.errors().back().size(), 4000u);
    model.appendError("a" + accents);
    EXPECT_EQ(model.errors().back(), "a" + accents.substr(0, 2 * 1999));

    std::string before = model.documentToken();
    model.finishNavigation("http://localhost:3000/b", true, false);
    EXPECT_EQ(model.documentToken(), before) << "only a committed document is a new one";
    EXPECT_EQ(model.errors().size(), 50u);
    model.commitNavigation("http://localhost:3000/c", true, false);
    EXPECT_NE(model.documentToken(), before);
    EXPECT_TRUE(model.errors().empty());
    EXPECT_EQ(model.address(), "http://localhost:3000/c");
    EXPECT_TRUE(model.canGoBack());
    model.finishNavigation(std::nullopt, false, true);
    EXPECT_EQ(model.address(), "http://localhost:3000/c") << "a view without address keeps it";
}

// The web view tells a load beginning and its address changing; only a load that began makes
// a new document. A fragment or a page's own route moves within the document: a capture taken
// after it still carries the errors seen before, and still names the shown document.
TEST(BrowserModel, OnlyACommittedLoadIsANewDocument) {
    struct Step {
        const char* what;
        std::optional<std::string> started; // a load began at this address
        std::optional<std::string> moved;   // then the web view's address became this
        bool newDocument;
    };
    const std::string page = "http://localhost:3000/app";
    for (const Step& s : std::vector<Step>{
             {"a fragment", std::nullopt, page + "#total", false},
             {"the page's own route", std::nullopt, "http://localhost:3000/app/cart", false},
             {"a link to another page", "http://localhost:3000/other",
              "http://localhost:3000/other", true},
             {"a reload", page, std::nullopt, true},
             {"a load that began and ended nowhere", "http://localhost:3000/slow", std::nullopt,
              false},
         }) {
        SCOPED_TRACE(s.what);
        BrowserModel model(page);
        model.commitNavigation(page, false, false);
        model.appendError("TypeError: x is undefined");
        const BrowserDocumentIdentity before = model.documentIdentity(page);
        if (s.started)
            model.startNavigation(*s.started);
        if (s.moved)
            model.changeAddress(*s.moved, true, false);
        if (s.started && !s.moved)
            model.finishNavigation(std::nullopt, false, false);
        // A later move within whatever document is shown changes nothing more.
        const std::string token = model.documentToken();
        model.changeAddress(page + "#again", true, false);
        EXPECT_EQ(model.documentToken(), token);
        EXPECT_EQ(model.documentToken() != before.documentToken, s.newDocument);
        EXPECT_EQ(model.errors().empty(), s.newDocument);
        EXPECT_EQ(model.isCurrent(before), !s.newDocument);
        EXPECT_TRUE(model.canGoBack());
    }
}

TEST(BrowserModel, PickNotesAndNoteChanges) {
    struct Case {
        PickMessage message;
        std::string note;
        std::string kind;
    };
    for (const Case& c : std::vector<Case>{
             {{{"kind", "element"}, {"selector", "main > p"}, {"tag", "p"}},
              "Targeted main > p",
              "element"},
             {{{"tag", "div"}}, "Target selected", "element"},
             {{{"selector", ""}, {"kind", "selection"}, {"quote", "some words"}},
              "Target selected",
              "selection"},
         }) {
        BrowserModel model("http://a.test/");
        model.startPicking();
        EXPECT_TRUE(model.picking());
        EXPECT_EQ(model.note(), "Tap a page element");
        model.receivePick(c.message, "http://a.test/");
        EXPECT_FALSE(model.picking());
        EXPECT_EQ(model.note(), c.note);
        ASSERT_TRUE(model.pickedContext());
        EXPECT_EQ(model.pickedContext()->kind, c.kind);
        EXPECT_EQ(model.pickedContext()->url, "http://a.test/") << "the page's own word is unused";
        EXPECT_FALSE(model.setNote(c.note)) << "an equal note changes nothing";
        EXPECT_TRUE(model.setNote(std::nullopt));
    }
}

TEST(BrowserModel, CaptureGetsThePickOnlyForItsDocument) {
    const std::string shown = "http://localhost:49152/app";
    BrowserModel model(shown);
    model.receivePick({{"selector", "#go"}, {"tag", "button"}, {"url", "http://evil.test/"}},
                      shown);

    // Two captures of the same document both carry the target, at the address given.
    BrowserDocumentIdentity identity = model.documentIdentity("unused");
    EXPECT_TRUE(model.isCurrent(identity));
    for (int i = 0; i < 2; ++i) {
        auto [context, lost] = model.takePickedContext(identity, "http://localhost:3000/app");
        ASSERT_TRUE(context);
        EXPECT_FALSE(lost);
        EXPECT_EQ(context->url, "http://localhost:3000/app");
        EXPECT_EQ(context->selector, "#go");
    }

    // A navigation loses the pick: the next capture says so once.
    model.commitNavigation(shown + "/next", false, false);
    EXPECT_FALSE(model.isCurrent(identity));
    EXPECT_TRUE(model.pickInvalidatedByNavigation());
    BrowserDocumentIdentity next = model.documentIdentity("unused");
    EXPECT_EQ(model.takePickedContext(next, shown),
              std::make_pair(std::optional<ReviewPageContext>{}, true));
    EXPECT_EQ(model.takePickedContext(next, shown),
              std::make_pair(std::optional<ReviewPageContext>{}, false));

    // A pick handed an identity of another document is dropped and reported as lost.
    model.receivePick({{"selector", "#x"}}, shown + "/next");
    EXPECT_EQ(model.takePickedContext(identity, shown).second, true);
    EXPECT_FALSE(model.pickedContext());
    EXPECT_EQ(model.takePickedContext(next, shown).second, false);
}

TEST(BrowserModel, IdentityFallsBackAndNeedsAnAddress) {
    BrowserModel model("");
    BrowserDocumentIdentity identity = model.documentIdentity("http://fallback.test/");
    EXPECT_EQ(identity.address, "http://fallback.test/");
    EXPECT_FALSE(model.isCurrent(identity)) << "no document is shown without an address";
    model.finishNavigation("http://fallback.test/", false, false);
    EXPECT_TRUE(model.isCurrent(identity));

    // Without an address of its own the model reads the web view's current one, before the
    // caller's fallback.
    BrowserModel viewOnly("");
    BrowserDocumentIdentity shown =
        viewOnly.documentIdentity("http://fallback.test/", "http://view.test/page");
    EXPECT_EQ(shown.address, "http://view.test/page");
    EXPECT_TRUE(viewOnly.isCurrent(shown, "http://view.test/page"));
    EXPECT_FALSE(viewOnly.isCurrent(shown, "http://view.test/other"));
    EXPECT_FALSE(viewOnly.isCurrent(shown));
}

} // namespace browsermodel

namespace browsermodel {

TEST(PageScripts, ConsoleErrorsReadAsTheirKind) {
    struct Case {
        std::string message;
        int line;
        std::string source;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"Uncaught TypeError: x is undefined", 12, "http://localhost/app.js",
              "error: TypeError: x is undefined (http://localhost/app.js:12)"},
             {"Uncaught oops", 0, "", "error: oops"},
             {"Uncaught (in promise) nope", 3, "http://localhost/a.js",
              "unhandled rejection: nope"},
             {"boom 42", 7, "http://localhost/a.js", "console.error: boom 42"},
         })
        EXPECT_EQ(PageScripts::consoleError(c.message, c.line, c.source), c.error);
}

} // namespace browsermodel
