/*
 * Keeps review drafts as JSON members of one remembered object. Every change reads the whole
 * object, edits its copy and writes it back, so two changes must not overlap. A draft sits under
 * two keys, one for its session and one for its id, and the methods that write keep the two in
 * step. Entries that do not decode count as absent.
 */
#include "app/review/ReviewDraftStore.hpp"

#include "platform/Base64.hpp"

#include <vector>

namespace tolvan {

// The ":" that joins key parts is not in this alphabet, so different names cannot run together
// into one key. For example, "a" encodes to "YQ==" and is kept as "YQ".
std::string ReviewDraftStore::keyComponent(std::string_view text) {
    std::string encoded =
        base64Encode(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    while (!encoded.empty() && encoded.back() == '=')
        encoded.pop_back();
    return encoded;
}

std::string ReviewDraftStore::activeKey(const std::string& machine, const std::string& pane,
                                        const std::string& sessionID) const {
    return prefix_ + ":active:" + keyComponent(machine) + ":" + keyComponent(pane) + ":" +
           keyComponent(sessionID);
}

std::string ReviewDraftStore::idKey(const std::string& id) const {
    return prefix_ + ":id:" + keyComponent(id);
}

JSON::Object ReviewDraftStore::entries() const {
    JSON value = defaults_.value(prefix_);
    if (const JSON::Object* object = value.asObject())
        return *object;
    // A missing value, or one that is not an object, reads as no drafts; the next write replaces
    // it.
    return {};
}

void ReviewDraftStore::store(JSON::Object entries) {
    // A draft that cannot be kept is still shown by its caller; nothing more to do here.
    defaults_.set(prefix_, entries.empty() ? JSON() : JSON(std::move(entries)));
}

std::optional<ReviewFeedbackDraft> ReviewDraftStore::read(const JSON& value) {
    try {
        return ReviewFeedbackDraft::decode(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<ReviewFeedbackDraft> ReviewDraftStore::load(const std::string& machine,
                                                          const std::string& pane,
                                                          const std::string& sessionID) const {
    JSON::Object all = entries();
    const JSON* found = all.find(activeKey(machine, pane, sessionID));
    if (!found)
        return std::nullopt;
    return read(*found);
}

void ReviewDraftStore::save(const ReviewFeedbackDraft& draft) {
    // A draft with a new id takes over the session's key, while the earlier draft stays readable
    // under its own id.
    JSON::Object all = entries();
    JSON encoded = draft.encode();
    all.insert_or_assign(activeKey(draft.machine, draft.target.pane, draft.target.sessionID),
                         encoded);
    all.insert_or_assign(idKey(draft.id), std::move(encoded));
    store(std::move(all));
}

void ReviewDraftStore::update(const ReviewFeedbackDraft& draft) {
    JSON::Object all = entries();
    JSON encoded = draft.encode();
    all.insert_or_assign(idKey(draft.id), encoded);
    // Looked up after the insertion above, so the pointer is not held across a change to the
    // object.
    JSON* current = all.find(activeKey(draft.machine, draft.target.pane, draft.target.sessionID));
    if (current)
        if (auto held = read(*current); held && held->id == draft.id)
            *current = std::move(encoded);
    store(std::move(all));
}

void ReviewDraftStore::remove(const std::string& id) {
    JSON::Object all = entries();
    std::vector<std::string> keys;
    // Matches by the id inside each value, which finds the session's copy without knowing its
    // machine or pane. Keys are collected first because erasing during the loop would disturb it.
    for (const auto& [key, value] : all)
        if (auto held = read(value); held && held->id == id)
            keys.push_back(key);
    for (const std::string& key : keys)
        all.erase(key);
    store(std::move(all));
}

} // namespace tolvan
