#pragma once
// One display row of a pane's conversation: a message, a tool group, a note, a task or peer
// message, a timeline event, the attachments of a message, or a time marker. Rows are what the
// conversation view draws; the conversation log builds them from transcript entries.

#include "agentkit/JSON.hpp"
#include "agentkit/PeerMessage.hpp"
#include "agentkit/RecordEvent.hpp"
#include "agentkit/TaskNotice.hpp"
#include "agentkit/tools/ToolSummary.hpp"
#include "app/fleet/conversations/SharedChunks.hpp"
#include "platform/SharedText.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tolvan {

namespace ConversationRows {
// A message's text is the transcript entry's own (shared, not copied): a reply of tens of MiB is
// held once by its entry, its row and what the view reads of it.
struct User {
    SharedString text;
    std::optional<Date> date;
    bool operator==(const User&) const = default;
};
struct Assistant {
    SharedString text;
    std::optional<Date> date;
    bool operator==(const Assistant&) const = default;
};
struct Tool {
    ToolGroup group;
    bool operator==(const Tool&) const = default;
};
struct System {
    SharedString text;
    bool operator==(const System&) const = default;
};
struct Task {
    TaskNotice notice;
    std::optional<Date> date;
    bool operator==(const Task&) const = default;
};
struct Peer {
    PeerMessage message;
    std::optional<Date> date;
    bool operator==(const Peer&) const = default;
};
struct Event {
    RecordEvent event;
    std::optional<Date> date;
    bool isError = false;
    /// The user's own text of the entry that carried the event.
    std::optional<std::string> text;
    bool operator==(const Event&) const = default;
};
struct Attachments {
    std::vector<MessageAttachment> attachments;
    bool operator==(const Attachments&) const = default;
};
struct Time {
    Date date;
    bool operator==(const Time&) const = default;
};
} // namespace ConversationRows

using ConversationRow =
    std::variant<ConversationRows::User, ConversationRows::Assistant, ConversationRows::Tool,
                 ConversationRows::System, ConversationRows::Task, ConversationRows::Peer,
                 ConversationRows::Event, ConversationRows::Attachments, ConversationRows::Time>;

/// The date of a message, task, peer or event row; tool, system, attachments and time rows have
/// none.
std::optional<Date> rowDate(const ConversationRow& row);

/// A log's rows: a list with value semantics whose copies share the rows. A log is copied on
/// every transcript it takes (the newest one is merged into a copy, which is published and
/// cached), and a long conversation's rows hold tens of MiB of text in tens of thousands of
/// rows: a copy here copies one pointer a chunk of rows (SharedChunks). Rows are never changed in
/// place; they come at the end and go at either end.
class ConversationRowList {
    using Rows = SharedChunks<std::shared_ptr<const ConversationRow>>;

public:
    using value_type = ConversationRow;
    using size_type = std::size_t;
    /// A random-access iterator over the rows (read only).
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ConversationRow;
        using difference_type = std::ptrdiff_t;
        using pointer = const ConversationRow*;
        using reference = const ConversationRow&;
        const_iterator() = default;
        explicit const_iterator(Rows::const_iterator at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        reference operator[](difference_type n) const { return *at_[n]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            auto t = *this;
            ++at_;
            return t;
        }
        const_iterator& operator--() {
            --at_;
            return *this;
        }
        const_iterator operator--(int) {
            auto t = *this;
            --at_;
            return t;
        }
        const_iterator& operator+=(difference_type n) {
            at_ += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            at_ -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.at_ - b.at_;
        }
        bool operator==(const const_iterator& o) const { return at_ == o.at_; }
        auto operator<=>(const const_iterator& o) const { return at_ <=> o.at_; }

    private:
        Rows::const_iterator at_;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    ConversationRowList() = default;
    ConversationRowList(std::initializer_list<ConversationRow> rows) {
        for (const auto& row : rows)
            push_back(row);
    }

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const ConversationRow& operator[](std::size_t index) const { return *rows_[index]; }
    const ConversationRow& front() const { return *rows_.front(); }
    const ConversationRow& back() const { return *rows_.back(); }
    const_iterator begin() const { return const_iterator(rows_.begin()); }
    const_iterator end() const { return const_iterator(rows_.end()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    void push_back(ConversationRow row) {
        rows_.push_back(std::make_shared<const ConversationRow>(std::move(row)));
    }
    /// Drops the first `count` rows.
    void eraseFront(std::size_t count) { rows_.eraseFront(count); }
    /// Keeps the first `count` rows.
    void truncate(std::size_t count) { rows_.truncate(count); }
    void clear() { rows_.clear(); }

    /// Equal rows in the same order (a row shared by both is equal without a look).
    bool operator==(const ConversationRowList& other) const {
        return std::equal(rows_.begin(), rows_.end(), other.rows_.begin(), other.rows_.end(),
                          [](const auto& a, const auto& b) { return a == b || *a == *b; });
    }

private:
    Rows rows_;
};

} // namespace tolvan
