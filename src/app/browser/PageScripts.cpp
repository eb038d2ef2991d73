/*
 * Builds the JavaScript injected into pages and turns the engine's console messages into error
 * lines. Each script is the shared channel part plus its own body, wrapped in one function so that
 * its helpers do not become globals; what must outlast a run sits on `window` under `__tolvan`
 * names. A report made before the web channel is up waits in a list until the connection calls
 * back. Failed loads travel over that channel, while exceptions and rejected promises come through
 * consoleError().
 */
#include "app/browser/PageScripts.hpp"

#include <algorithm>

namespace tolvan::PageScripts {

namespace {

// Shared by both scripts: the channel object once the web channel has connected, and sending
// that swallows every failure (the page must never notice the browser).
constexpr std::string_view channelPart = R"JS(
    function channel(ready) {
        if (window.__tolvanChannel) { ready(window.__tolvanChannel); return; }
        (window.__tolvanWaiting = window.__tolvanWaiting || []).push(ready);
        if (window.__tolvanConnecting || typeof QWebChannel === 'undefined' ||
            typeof qt === 'undefined')
            return;
        window.__tolvanConnecting = true;
        new QWebChannel(qt.webChannelTransport, function (c) {
            window.__tolvanChannel = c.objects.tolvan;
            var waiting = window.__tolvanWaiting || [];
            window.__tolvanWaiting = [];
            waiting.forEach(function (f) { try { f(window.__tolvanChannel); } catch (e) {} });
        });
    }
    function send(name, value) {
        try { channel(function (c) { try { c[name](value); } catch (e) {} }); } catch (e) {}
    }
)JS";

} // namespace

std::string_view errorScript() {
    // Built at the first call and kept until the program ends, so the returned view stays valid.
    static const std::string script = std::string("(function () {") + std::string(channelPart) +
                                      R"JS(
    channel(function () {});
    window.addEventListener('error', function (event) {
        var t = event.target;
        if (!t || t === window || !t.tagName) return;
        var where = t.src || t.href || '';
        send('tolvanErrors', 'error: failed to load ' + t.tagName.toLowerCase() +
             (where ? ' ' + where : ''));
    }, true);
})();
)JS";
    return script;
}

// The selector climbs at most eight elements and stops at the first with an id: the second of
// three li in ul#nav becomes "ul#nav > li:nth-of-type(2)". On the click, detach() runs before the
// element is read, so the hover class added here does not end up in the reported selector or HTML.
// A selection wins over the clicked element and is located by its anchor node. clean() flattens
// whitespace and cuts what it is given, the HTML at 2000 characters.
std::string_view pickScript() {
    static const std::string script = std::string("(function () {") + std::string(channelPart) +
                                      R"JS(
    if (window.__tolvanPick && typeof window.__tolvanPick.detach === 'function')
        window.__tolvanPick.detach();
    function clean(value, limit) {
        var s = value === undefined || value === null ? '' : String(value);
        s = s.replace(/[\u0000-\u001F\u007F]+/g, ' ').replace(/\s+/g, ' ').trim();
        return s.slice(0, limit);
    }
    function selectorOf(el) {
        if (!el || el.nodeType !== 1) return '';
        var parts = [];
        while (el && el.nodeType === 1 && parts.length < 8) {
            var part = el.tagName.toLowerCase();
            if (el.id) {
                parts.unshift(part + '#' + CSS.escape(el.id));
                break;
            }
            for (var i = 0; i < el.classList.length && i < 2; i++)
                part += '.' + CSS.escape(el.classList[i]);
            var parent = el.parentElement;
            if (parent) {
                var same = Array.prototype.filter.call(parent.children, function (c) {
                    return c.tagName === el.tagName;
                });
                if (same.length > 1) part += ':nth-of-type(' + (same.indexOf(el) + 1) + ')';
            }
            parts.unshift(part);
            el = parent;
        }
        return parts.join(' > ');
    }
    var style = document.createElement('style');
    style.textContent = '.__tolvanPickHover{outline:2px solid #0A84FF !important;' +
                        ' outline-offset:2px !important;}';
    document.documentElement.appendChild(style);
    var hovered = null, hadClass = false;
    function clearHover() {
        if (hovered && !hadClass) hovered.classList.remove('__tolvanPickHover');
        hovered = null;
    }
    function move(event) {
        if (event.target === hovered) return;
        clearHover();
        if (event.target && event.target.nodeType === 1) {
            hovered = event.target;
            hadClass = hovered.classList.contains('__tolvanPickHover');
            if (!hadClass) hovered.classList.add('__tolvanPickHover');
        }
    }
    function detach() {
        document.removeEventListener('mousemove', move, true);
        document.removeEventListener('click', click, true);
        clearHover();
        if (style.parentNode) style.parentNode.removeChild(style);
    }
    function click(event) {
        event.preventDefault();
        event.stopPropagation();
        var selection = window.getSelection();
        var quote = selection && !selection.isCollapsed ? clean(selection.toString(), 1200) : '';
        var node = quote && selection.anchorNode ? selection.anchorNode : event.target;
        if (node && node.nodeType === 3) node = node.parentElement;
        if (!node || node.nodeType !== 1) node = document.body;
        detach();
        window.__tolvanPick = null;
        send('tolvanPick', {
            url: String(location.href),
            kind: quote ? 'selection' : 'element',
            selector: selectorOf(node),
            tag: clean(node.tagName, 32).toLowerCase() || 'element',
            text: clean(node.innerText !== undefined ? node.innerText : node.textContent, 600),
            html: clean(node.outerHTML, 2000),
            quote: quote
        });
    }
    document.addEventListener('mousemove', move, true);
    document.addEventListener('click', click, true);
    window.__tolvanPick = { detach: detach };
})();
)JS";
    return script;
}

// The order of the tests counts: a rejection also begins with "Uncaught ", so tested second it
// would be reported as a plain error.
std::string consoleError(std::string_view message, int line, std::string_view source) {
    constexpr std::string_view rejected = "Uncaught (in promise)";
    constexpr std::string_view uncaught = "Uncaught ";
    std::string text(message);
    // The extra 1 skips the space after the prefix, and min() keeps substr() from throwing when
    // nothing follows: for a message of just the 21 prefix characters the start is 21, not 22, and
    // the rest is empty.
    if (text.starts_with(rejected))
        return "unhandled rejection: " + text.substr(std::min(text.size(), rejected.size() + 1));
    if (text.starts_with(uncaught)) {
        std::string out = "error: " + text.substr(uncaught.size());
        if (!source.empty())
            out += " (" + std::string(source) + ":" + std::to_string(line) + ")";
        return out;
    }
    return "console.error: " + text;
}

} // namespace tolvan::PageScripts
