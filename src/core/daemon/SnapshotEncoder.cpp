/*
 * Builds the snapshot line by encoding the few plain fields with a mark in place of each list,
 * then cutting that text at the marks and putting the lists' kept pieces between the cuts. Each
 * list keeps text at two levels: whole runs found by address, and single elements found by key,
 * consulted only when a run is new. line() changes these stores and the count of fresh encodings,
 * so calls must not overlap.
 */
#include "core/daemon/SnapshotEncoder.hpp"

#include "platform/Random.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

namespace tolvan {

template <typename Value>
const std::string&
SnapshotEncoder::ListText<Value>::textOf(const std::shared_ptr<const Value>& value,
                                         std::size_t& encoded) {
    // The entry is found by key, then checked by value. `made` has to be tested first, since a new
    // entry holds a null value; the pointer comparison after it spares a deep one when the element
    // is the same object.
    auto [at, made] = elements_.try_emplace(key_(*value));
    KeptElement& kept = at->second;
    // Two elements of one key (two agents of one pane, never in a consistent snapshot) take the
    // entry in turn: each is still written as it is.
    if (made || (kept.value != value && !(*kept.value == *value))) {
        kept.text = encode_(*value);
        ++encoded;
    }
    // Stored even when the text was reused, so the next comparison can succeed on the pointer
    // alone and the older equal object is let go.
    kept.value = value;
    return kept.text;
}

template <typename Value>
void SnapshotEncoder::ListText<Value>::append(SharedLine& out, const SharedList<Value>& list,
                                              std::size_t& encoded) {
    // Runs met during this call are stamped with the new number; those still carrying an older one
    // are erased at the end.
    ++generation_;
    if (list.empty()) {
        clear();
        return;
    }
    const std::vector<std::shared_ptr<const Run>> runs = list.runs();
    bool madeRun = false;
    bool first = true;
    for (const std::shared_ptr<const Run>& run : runs) {
        auto [at, made] = runs_.try_emplace(run.get());
        KeptRun& kept = at->second;
        if (made) {
            madeRun = true;
            kept.run = run;
            // Each element brings its own leading comma, so a run's text doesn't depend on where
            // the run stands. Runs (a, b) and (c) are kept as ",a,b" and ",c" and come out as
            // "a,b" and ",c".
            auto text = std::make_shared<std::string>();
            for (const std::shared_ptr<const Value>& element : *run) {
                *text += ',';
                *text += textOf(element, encoded);
            }
            kept.text = std::move(text);
        }
        kept.seen = generation_;
        // The first run's text goes without its leading comma.
        out.append(kept.text, std::string_view(*kept.text).substr(first ? 1 : 0));
        first = false;
    }
    // Runs no longer in the list are let go; so are the texts of elements gone from it, once
    // they are as many as the list holds (a walk of the list, then, for as many changes).
    std::erase_if(runs_, [&](const auto& entry) { return entry.second.seen != generation_; });
    // Elements are added only while a new run is encoded, so otherwise there is nothing to check.
    // For a list of 100 the walk starts once more than 200 plus one run length are kept.
    if (madeRun && elements_.size() > 2 * list.size() + SharedList<Value>::runLength) {
        std::unordered_set<std::string> present;
        for (const Value& value : list)
            present.insert(key_(value));
        std::erase_if(elements_, [&](const auto& entry) { return !present.contains(entry.first); });
    }
}

namespace {

template <typename Value> std::string encoded(const Value& value) {
    return value.encode().serialized();
}

} // namespace

// Each key identifies an element across changes, as the pane does for an agent, so a changed
// element overwrites its old text instead of adding a second one. The random part of the mark
// keeps the search in line() from stopping at ordinary field text.
SnapshotEncoder::SnapshotEncoder()
    : agents_([](const PanexAgent& agent) { return agent.paneID; }, encoded<PanexAgent>),
      queue_([](const AttentionItem& item) { return item.fingerprint.description(); },
             encoded<AttentionItem>),
      workspaces_([](const PanexWorkspace& space) { return space.workspaceID; },
                  encoded<PanexWorkspace>),
      tabs_([](const PanexTab& tab) { return tab.tabID; }, encoded<PanexTab>),
      layouts_([](const TabLayout& layout) { return layout.tabID; }, encoded<TabLayout>),
      statusLines_(
          [](const std::pair<const std::string, StatusLine>& entry) { return entry.first; },
          [](const std::pair<const std::string, StatusLine>& entry) {
              // An entry is written as an object member, name and value, and the name goes through
              // JSON for its quoting. The surrounding braces come from line().
              return JSON(entry.first).serialized() + ':' + entry.second.encode().serialized();
          }),
      standIn_("\x01list-" + randomUUID() + "-") {}

std::shared_ptr<const SharedLine> SnapshotEncoder::line(const MachineSnapshot& snapshot) {
    encodedLast_ = 0;
    // The lists stand in the encoded rest as marks, each replaced by its pieces as the line is
    // made.
    struct Part {
        std::string name;
        std::function<void(SharedLine&)> write;
        std::string mark;
        std::size_t at = 0;
    };
    std::vector<Part> parts;
    auto list = [&](const char* name, auto& texts, const auto& elements, std::string_view open,
                    std::string_view close) {
        // Nothing is encoded yet: the lists are written later, in the order of their marks. The
        // snapshot's elements are held by reference, so the part must not outlive this call.
        parts.push_back({name,
                         [&texts, &elements, open, close, this](SharedLine& out) {
                             // The brackets are string literals, which live as long as the
                             // program, so no owner is passed with them.
                             out.append(nullptr, open);
                             texts.append(out, elements, encodedLast_);
                             out.append(nullptr, close);
                         },
                         {},
                         0});
    };
    list("agents", agents_, snapshot.agents, "[", "]");
    list("queue", queue_, snapshot.queue, "[", "]");
    list("workspaces", workspaces_, snapshot.workspaces, "[", "]");
    // An absent list gets no mark, and its kept texts are released.
    if (snapshot.tabs)
        list("tabs", tabs_, *snapshot.tabs, "[", "]");
    else
        tabs_.clear();
    if (snapshot.layouts)
        list("layouts", layouts_, *snapshot.layouts, "[", "]");
    else
        layouts_.clear();
    if (snapshot.statusLines)
        list("statusLines", statusLines_, snapshot.statusLines->entries(), "{", "}");
    else
        statusLines_.clear();

    // Only the fields copied here reach the encoded rest. A new plain field of the snapshot has to
    // be copied as well, or the line will lack it.
    MachineSnapshot rest;
    rest.machine = snapshot.machine;
    rest.takenAt = snapshot.takenAt;
    rest.watches = snapshot.watches;
    rest.panexDownSince = snapshot.panexDownSince;
    JSON encoded = rest.encode();
    JSON::Object* object = encoded.asObject();
    for (Part& part : parts) {
        const std::string standIn = standIn_ + part.name;
        // The search needs the mark as it appears in the output, with quotes and the control
        // character escaped. Its length then covers the quotes, so they vanish along with it.
        part.mark = JSON(standIn).serialized();
        object->insert_or_assign(part.name, JSON(standIn));
    }
    auto skeleton = std::make_shared<const std::string>(
        JSON(JSON::Object{{"event", "snapshot"}, {"snapshot", std::move(encoded)}}).serialized());
    for (Part& part : parts)
        part.at = skeleton->find(part.mark);
    // The keys are written sorted: the parts in the order they stand in the skeleton.
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.at < b.at; });
    auto line = std::make_shared<SharedLine>();
    const std::string_view bytes = *skeleton;
    std::size_t from = 0;
    for (const Part& part : parts) {
        // The skeleton is passed as owner because the piece is only a view into it.
        line->append(skeleton, bytes.substr(from, part.at - from));
        part.write(*line);
        // Continues just past the mark: in {"agents":MARK,"queue":MARK} the next piece is
        // ,"queue": and nothing of the first mark remains.
        from = part.at + part.mark.size();
    }
    // The tail after the last mark, including the closing braces.
    line->append(skeleton, bytes.substr(from));
    return line;
}

} // namespace tolvan
