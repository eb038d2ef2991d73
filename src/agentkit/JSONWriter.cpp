/*
 * Gathers JSON text in a buffer and hands it to the sink once at least piece_ bytes are there.
 * Keys and values first pass through separate(), which places commas from two pieces of state: a
 * flag per open container and whether a key was just written. Each end call must match an open
 * begin call, and each key must be followed by exactly one value. Since spill() keeps back
 * anything shorter than a piece, the caller has to finish with flush().
 */
#include "agentkit/JSONWriter.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace tolvan {

// The floor of 16 keeps string() moving: a cut steps back at most three bytes, so each round still
// takes some text.
JSONWriter::JSONWriter(Sink sink, std::size_t piece)
    : sink_(std::move(sink)), piece_(std::max<std::size_t>(piece, 16)) {}

void JSONWriter::separate() {
    // The value after a key takes no comma, and its container was already marked as filled when
    // the key was written.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (filled_.empty())
        return;
    // In [1,2] the flag is false before 1, so no comma is written, and true before 2.
    if (filled_.back())
        buffer_.push_back(',');
    filled_.back() = true;
}

void JSONWriter::spill() {
    // A threshold, not a maximum: escaping can make the buffer longer than piece_ before it is
    // handed over.
    if (buffer_.size() < piece_)
        return;
    sink_(buffer_);
    buffer_.clear();
}

void JSONWriter::beginObject() {
    // Must run before the push, so that the comma and the filled mark belong to the enclosing
    // container.
    separate();
    buffer_.push_back('{');
    filled_.push_back(false);
}

void JSONWriter::endObject() {
    filled_.pop_back();
    buffer_.push_back('}');
    spill();
}

void JSONWriter::beginArray() {
    separate();
    buffer_.push_back('[');
    filled_.push_back(false);
}

void JSONWriter::endArray() {
    filled_.pop_back();
    buffer_.push_back(']');
    spill();
}

void JSONWriter::key(std::string_view name) {
    separate();
    appendJSONString(buffer_, name);
    buffer_.push_back(':');
    afterKey_ = true;
}

void JSONWriter::string(std::string_view text) {
    separate();
    buffer_.push_back('"');
    // Cut only before a byte that starts a character (or after three continuation bytes, which
    // no well-formed character has): every piece then reads, and is repaired, as it would whole.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t at = 0; at < text.size();) {
        // With pieces of 16 bytes and a two-byte character at 15 and 16, the cut moves from 16
        // back to 15 and the character goes whole into the next piece.
        std::size_t end = std::min(text.size(), at + piece_);
        for (int back = 0;
             back < 3 && end < text.size() && end > at + 1 && (bytes[end] & 0xC0) == 0x80; ++back)
            --end;
        appendJSONStringBody(buffer_, text.substr(at, end - at));
        at = end;
        spill();
    }
    buffer_.push_back('"');
    spill();
}

void JSONWriter::string(std::size_t size, const Bytes& bytes) {
    separate();
    buffer_.push_back('"');
    std::string piece;
    for (std::size_t at = 0; at < size;) {
        // The piece and the byte after it: the cut falls where string() cuts, before a byte that
        // starts a character.
        bytes(at, std::min(size - at, piece_ + 1), piece);
        // An empty piece would leave `at` where it is and the loop would never end.
        if (piece.empty())
            throw std::logic_error("a text gave fewer bytes than its size");
        // A piece may be shorter than asked for; the next round then continues from where it
        // stopped.
        std::size_t end = std::min(piece.size(), piece_);
        const auto* read = reinterpret_cast<const unsigned char*>(piece.data());
        for (int back = 0; back < 3 && at + end < size && end > 1 && (read[end] & 0xC0) == 0x80;
             ++back)
            --end;
        appendJSONStringBody(buffer_, std::string_view(piece).substr(0, end));
        at += end;
        spill();
    }
    buffer_.push_back('"');
    spill();
}

void JSONWriter::value(const JSON& json) {
    switch (json.kind()) {
    case JSON::Kind::null:
        separate();
        buffer_ += "null";
        break;
    case JSON::Kind::boolean:
        separate();
        buffer_ += *json.asBool() ? "true" : "false";
        break;
    case JSON::Kind::number:
        separate();
        if (json.isInteger()) {
            char digits[32];
            buffer_.append(digits,
                           std::to_chars(digits, digits + sizeof digits, *json.asInt()).ptr);
        } else if (!appendJSONNumber(buffer_, *json.asDouble())) {
            buffer_ += "null";
        }
        break;
    case JSON::Kind::string:
        // string(), endArray() and endObject() spill by themselves, so these cases return instead
        // of reaching the spill() at the end.
        string(json.asString()->view());
        return;
    case JSON::Kind::array:
        beginArray();
        for (const JSON& item : *json.asArray())
            value(item);
        endArray();
        return;
    case JSON::Kind::object:
        beginObject();
        for (const auto& [name, member] : *json.asObject()) {
            key(name);
            value(member);
        }
        endObject();
        return;
    }
    spill();
}

// Merges one member into an ordered object: with members "a" and "d" and the name "c", "c" is
// written just before "d". The object must not already hold `name`, as both would then be written.
void JSONWriter::objectWith(const JSON::Object& object, std::string_view name, const Write& write) {
    beginObject();
    bool written = false;
    for (const auto& [member, memberValue] : object) {
        if (!written && name < std::string_view(member)) {
            key(name);
            write(*this);
            written = true;
        }
        key(member);
        value(memberValue);
    }
    // Reached with nothing written when the object is empty or `name` sorts after all its members.
    if (!written) {
        key(name);
        write(*this);
    }
    endObject();
}

void JSONWriter::flush() {
    if (buffer_.empty())
        return;
    sink_(buffer_);
    buffer_.clear();
}

std::string JSONWriter::text(const Write& write, std::size_t piece) {
    std::string out;
    JSONWriter writer([&](std::string_view bytes) { out.append(bytes); }, piece);
    write(writer);
    // Without this the last bytes, or a whole short text, would stay in the writer's buffer and be
    // missing from `out`.
    writer.flush();
    return out;
}

} // namespace tolvan
