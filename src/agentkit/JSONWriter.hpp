#pragma once
// Writes one JSON text in pieces, as it is made, to whatever takes its bytes (a socket). A reply
// that carries a message of tens of megabytes is then never held as one line: its texts are
// escaped straight from where they are kept, a piece at a time. The bytes are exactly those
// JSON::serialized() gives for the same value, so a reader cannot tell how it was written.
//
// Objects are written member by member: the caller gives their keys in the writer's order
// (ascending bytes, as JSONObject keeps them). Not thread safe; one writer per text.

#include "agentkit/JSON.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

class JSONWriter {
public:
    /// Takes each piece of the text in order; what it throws ends the writing.
    using Sink = std::function<void(std::string_view bytes)>;
    /// A value written by the caller's own code (a model's write member).
    using Write = std::function<void(JSONWriter& out)>;

    /// About how many bytes a piece holds; a long text is cut into pieces of this size.
    static constexpr std::size_t pieceBytes = 64u << 10;

    explicit JSONWriter(Sink sink, std::size_t piece = pieceBytes);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    /// The next member's key, in an object.
    void key(std::string_view name);
    /// A whole value; its long texts go out in pieces. A number that is not finite is written
    /// as null: what went before it has gone out already.
    void value(const JSON& json);
    /// A text value, escaped as the writer escapes it.
    void string(std::string_view text);
    /// Copies `count` bytes of a text from `at` on into `into` (replacing what it held).
    using Bytes = std::function<void(std::size_t at, std::size_t count, std::string& into)>;
    /// A text value of `size` bytes, the same bytes string() writes, copied a piece at a time
    /// from wherever `bytes` keeps them then: between pieces the writer holds none of the text,
    /// so what keeps it may let it go for an equal copy while a slow reader takes the line.
    void string(std::size_t size, const Bytes& bytes);
    /// The members of `object` with one more, `name`, at its place in their order (written by
    /// `write`): a model writes its large member from where it keeps it and the rest as its
    /// encoded value.
    void objectWith(const JSON::Object& object, std::string_view name, const Write& write);
    /// Hands what is not yet written to the sink.
    void flush();

    /// The text `write` writes, whole: what a test compares with serialized().
    static std::string text(const Write& write, std::size_t piece = pieceBytes);

private:
    /// The comma or nothing that comes before a value or key here.
    void separate();
    void spill();

    Sink sink_;
    std::size_t piece_;
    std::string buffer_;
    /// For each open container, whether it holds anything yet.
    std::vector<bool> filled_;
    bool afterKey_ = false;
};

} // namespace tolvan
