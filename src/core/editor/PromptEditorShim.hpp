#pragma once
// The editor shim: what `tolvand editor <file>` runs when an agent opens its external editor.
// It shows no editor; it hands the prompt to the daemon and writes back what a client saved.

#include <map>
#include <string>
#include <string_view>

namespace tolvan {

namespace PromptEditorShim {
/// The message every failure of the shim writes to standard error.
inline constexpr std::string_view failureMessage =
    "Tolvan could not finish this prompt edit; the draft was not submitted.";
/// `tolvand editor <file>`: reports the agent's prompt file to the daemon, waits while a client
/// edits the lease, writes a saved text back into the file and reports it applied. Returns 0
/// when saved and applied, or cancelled (the file untouched); 1 on any failure, after writing
/// the failure message.
int run(const std::string& file, const std::map<std::string, std::string>& environment);
} // namespace PromptEditorShim

} // namespace tolvan
