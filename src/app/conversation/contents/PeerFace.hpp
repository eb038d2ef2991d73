#pragma once
// How a message from another agent reads: who wrote it (icon, badge, name), what it is about,
// and whether its body folds. Ordinary teammate messages stand open; reports and protocol
// signals (going idle, shutting down ...) start folded.

#include "agentkit/PeerMessage.hpp"

#include <optional>
#include <string>

namespace tolvan::PeerFace {

/// Whether the body can be folded: signals and reports.
bool collapsible(const PeerMessage& message);
bool hasBody(const PeerMessage& message);
/// Whether the row starts open: no signal and not a report.
bool startsOpen(const PeerMessage& message);
/// Whether a click on the header folds or unfolds the body.
bool toggles(const PeerMessage& message);
/// The symbol by signal, and without a signal by kind ("moon.zzz", "person.2.fill", ...).
std::string symbol(const PeerMessage& message);
/// The header's words after the name: the signal's words, else the summary, else nothing.
std::string headline(const PeerMessage& message);
/// The header's tooltip: the summary, else the sender's name.
std::string help(const PeerMessage& message);
/// "Hides the message" / "Shows the message" for a body that folds; empty otherwise.
std::string hint(const PeerMessage& message, bool open);

/// The system colour a message's `color` names exactly ("red" ... "cyan"); none for any other
/// text, which tints with the accent instead.
std::optional<std::string> namedColour(const PeerMessage& message);
/// The share of the theme's text colour mixed into a named colour: more on a light palette.
double textShare(bool lightPalette);
/// The message's tint as "#rrggbb": the accent for a colour not listed, else the named system
/// colour mixed toward the text colour in a perceptual colour space (OKLab) by `textShare`.
/// Colours are "#rrggbb"; one that does not read as such counts as black.
std::string tint(const PeerMessage& message, const std::string& accent, const std::string& text,
                 bool lightPalette);

} // namespace tolvan::PeerFace
