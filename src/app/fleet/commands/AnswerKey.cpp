#include "app/fleet/commands/AnswerKey.hpp"

#include "platform/Digest.hpp"

namespace tolvan {

std::string answerKey(const Fingerprint& fingerprint, const std::optional<std::string>& choice,
                      const std::optional<std::string>& text,
                      const std::optional<MenuSelectionScope>& scope) {
    // Each field is its own JSON member, so no text inside one field can imitate a boundary
    // between two (a choice "a|b" never meets the choice "a" with the text "b").
    JSON::Object fields{
        {"fingerprint", fingerprint.encode()},
        {"choice", choice ? JSON(*choice) : JSON()},
        {"text", text ? JSON(*text) : JSON()},
        {"scope", scope && *scope == MenuSelectionScope::session ? "session" : "default"},
    };
    return "app:" + sha256Hex(JSON(fields).serialized());
}

} // namespace tolvan
