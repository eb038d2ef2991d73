/*
 * Keeps one box per pane in memory and mirrors the boxes to the user defaults as a single JSON
 * object. An edit goes through set, which drops unchanged drafts, tells onChange and schedules a
 * save; the delayed callback then calls flush, which gathers the existing drafts and hands them to
 * save. load reads the same layout back, and restore merges it into boxes that have no draft yet.
 */
#include "app/fleet/drafts/DraftStore.hpp"

#include "app/fleet/MainQueue.hpp"
#include "app/fleet/UserDefaults.hpp"
#include "core/records/Characters.hpp"
#include "platform/Files.hpp"

namespace tolvan {

namespace DraftStoreParts {

/// The bytes of the UTF-8 sequence that `lead` begins (1 for a stray continuation byte).
std::size_t sequenceLength(unsigned char lead) {
    // Tested from the highest lead byte down, because a four-byte lead such as 0xF0 also passes
    // the lower limits.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// The machine ends at the first separator after any leading ones, and the rest is the pane:
// "\x1fm1\x1fp\x1fq" gives "m1" and "p\x1fq". A key without a separator or with nothing behind it,
// such as "m1\x1f", gives no pane.
std::optional<AgentRef> splitKey(std::string_view key) {
    std::size_t start = key.find_first_not_of('\x1f');
    if (start == std::string_view::npos)
        return std::nullopt;
    std::size_t separator = key.find('\x1f', start);
    if (separator == std::string_view::npos || separator + 1 >= key.size())
        return std::nullopt;
    return AgentRef{std::string(key.substr(start, separator - start)),
                    std::string(key.substr(separator + 1))};
}

} // namespace DraftStoreParts

bool Draft::isEmpty() const {
    // Any white space or line break counts as nothing typed: a no-break space or an
    // ideographic space alone is as blank as a newline.
    const std::string_view rest(text);
    for (std::size_t i = 0; i < rest.size();
         i += DraftStoreParts::sequenceLength(static_cast<unsigned char>(rest[i])))
        if (!characters::isWhitespace(rest.substr(i)))
            return false;
    return attachments.empty();
}

std::optional<Draft> DraftStore::Box::draft() const {
    if (!exists)
        return std::nullopt;
    return Draft{text, attachments};
}

std::map<AgentRef, Draft> DraftStore::load(const UserDefaults& defaults) {
    std::map<AgentRef, Draft> drafts;
    JSON stored = defaults.value(key);
    const JSON::Object* object = stored.asObject();
    if (!object)
        return drafts;
    // An empty object leaves both flags true and loads nothing; mixed values clear both, so
    // neither branch runs.
    bool allObjects = true, allStrings = true;
    for (const auto& [name, value] : *object) {
        allObjects = allObjects && value.asObject();
        allStrings = allStrings && value.asString();
    }
    if (allObjects) {
        for (const auto& [name, value] : *object) {
            std::optional<AgentRef> ref = DraftStoreParts::splitKey(name);
            if (!ref)
                continue;
            const auto* text = value.stringMember("text");
            const auto* attachments = value.arrayMember("attachments");
            if (!text || !attachments)
                continue;
            Draft draft{std::string(*text), {}};
            try {
                for (const JSON& element : *attachments) {
                    Attachment attachment = Attachment::decode(element);
                    if (attachment.staged ||
                        (attachment.localPath && fileExists(*attachment.localPath)))
                        draft.attachments.push_back(std::move(attachment));
                }
            } catch (const std::exception&) {
                continue;
            }
            // Stored only once every attachment has decoded, so a failure leaves no half-read
            // draft for the pane.
            drafts[*ref] = std::move(draft);
        }
    } else if (allStrings) {
        for (const auto& [name, value] : *object)
            if (std::optional<AgentRef> ref = DraftStoreParts::splitKey(name))
                drafts[*ref] = Draft{std::string(*value.asString()), {}};
    }
    return drafts;
}

void DraftStore::save(UserDefaults& defaults, const std::map<AgentRef, Draft>& drafts) {
    JSON::Object stored;
    for (const auto& [ref, draft] : drafts) {
        if (draft.isEmpty())
            continue;
        JSON::Array attachments;
        for (const Attachment& attachment : draft.attachments)
            attachments.push_back(attachment.encode());
        // splitKey must get the same pair back, which needs a machine name that is not empty and
        // holds no separator; the pane may contain one.
        stored.insert_or_assign(ref.machine + '\x1f' + ref.pane,
                                JSON::Object{{"text", JSON(draft.text)},
                                             {"attachments", JSON(std::move(attachments))}});
    }
    defaults.set(key, JSON(std::move(stored)));
}

DraftStore::DraftStore(std::map<AgentRef, Draft> drafts, std::shared_ptr<UserDefaults> defaults,
                       std::shared_ptr<MainQueue> main)
    : defaults_(std::move(defaults)), main_(std::move(main)) {
    for (auto& [ref, draft] : drafts)
        boxes_[ref] = Box{true, std::move(draft.text), std::move(draft.attachments)};
}

void DraftStore::restore(std::shared_ptr<UserDefaults> defaults) {
    defaults_ = std::move(defaults);
    if (!defaults_)
        return;
    // Fills the boxes directly, so neither onChange nor a save follows from what was just read.
    for (auto& [ref, draft] : load(*defaults_)) {
        Box& target = box(ref);
        if (!target.exists)
            target = Box{true, std::move(draft.text), std::move(draft.attachments)};
    }
}

// Does not write a save that is still waiting; call flush first to keep the latest edits.
DraftStore::~DraftStore() {
    *alive_ = false;
}

DraftStore::Box& DraftStore::box(const AgentRef& ref) {
    return boxes_[ref];
}

void DraftStore::set(const AgentRef& ref, const std::optional<Draft>& draft) {
    Box& target = box(ref);
    // Compares optionals, so a missing draft differs from an existing blank one. Returning here
    // spares listeners and the disk a change that is none.
    if (target.draft() == draft)
        return;
    if (draft)
        target = Box{true, draft->text, draft->attachments};
    else
        target = Box{};
    // Called after the box has changed, so a listener that reads the pane sees the new draft.
    if (onChange)
        onChange(ref);
    scheduleSave();
}

void DraftStore::setText(const AgentRef& ref, const std::string& text) {
    // The attachments are copied into the new draft before set replaces the box. Setting an empty
    // text still leaves an existing draft, which save skips when it has no attachments.
    Box& target = box(ref);
    set(ref, Draft{text, target.attachments});
}

void DraftStore::scheduleSave() {
    long generation = ++saveGeneration_;
    pending_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Each call outdates the earlier callbacks: after three quick edits the generations are 1, 2
    // and 3, and only the third callback still matches. The weak pointer is tested first because
    // the callback may run after the store is gone, when reading saveGeneration_ through `this`
    // would be invalid.
    main_->postAfter(0.5, [this, alive, generation] {
        if (!alive.lock() || generation != saveGeneration_)
            return; // dropped, or replaced by a later schedule
        flush();
    });
}

void DraftStore::flush() {
    // Makes any waiting callback stale, so it will not save a second time.
    ++saveGeneration_;
    pending_ = false;
    if (!defaults_)
        return;
    // save replaces the whole stored object, so every existing draft is gathered, not just the
    // changed one; a cleared pane disappears from storage by being absent.
    std::map<AgentRef, Draft> drafts;
    for (const auto& [ref, box] : boxes_)
        if (std::optional<Draft> draft = box.draft())
            drafts[ref] = std::move(*draft);
    save(*defaults_, drafts);
}

} // namespace tolvan
