#pragma once
// The idempotency key an answer to an attention item travels under, so a daemon that hears the
// same answer twice carries it out once.

#include "core/attention/AttentionRecords.hpp"

#include <optional>
#include <string>

namespace tolvan {

/// The idempotency key of an answer: "app:" and the SHA-256 of the canonical JSON of every
/// field that makes the answer, so two different answers never share a key.
std::string answerKey(const Fingerprint& fingerprint, const std::optional<std::string>& choice,
                      const std::optional<std::string>& text,
                      const std::optional<MenuSelectionScope>& scope);

} // namespace tolvan
