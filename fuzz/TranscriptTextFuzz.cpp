// The transcript model's parsers of text that agents and other programs write: task notices,
// messages between agents, file patches, JSON lines, dates and terminal codes. The first byte
// picks the parser; each result must survive its own round trip or agree with a reference.

#include "agentkit/JSON.hpp"
#include "agentkit/PeerMessage.hpp"
#include "agentkit/RecordEvent.hpp"
#include "agentkit/RecordLines.hpp"
#include "agentkit/Strings.hpp"
#include "agentkit/TaskNotice.hpp"
#include "agentkit/tools/FileDiff.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace tolvan;

void checkTaskNotice(std::string_view text) {
    auto notice = TaskNotice::parse(text);
    if (notice && !(TaskNotice::decode(notice->encode()) == *notice))
        std::abort();
}

void checkPeerMessages(std::string_view text) {
    auto messages = PeerMessage::parse(text);
    if (!messages)
        return;
    for (const auto& message : *messages) {
        if (!(PeerMessage::decode(message.encode()) == message))
            std::abort();
        (void)message.line();
        (void)message.spoken();
    }
}

void checkPatch(std::string_view text) {
    for (const auto& diff : filediff::merged(filediff::patchParts(text))) {
        if (!(FileDiff::decode(diff.encode()) == diff))
            std::abort();
    }
}

void checkJSONLines(std::string_view bytes) {
    CompleteLines complete = completeLines(bytes);
    if (complete.consumed > bytes.size())
        std::abort();
    if (complete.consumed > 0 && bytes[complete.consumed - 1] != '\n')
        std::abort();
    for (const auto& line : complete.lines) {
        // What was read writes back as text that reads as the same value.
        if (!(JSON::parse(line.serialized()) == line))
            std::abort();
    }
}

void checkDate(std::string_view text) {
    auto date = parseDate(text);
    if (!date)
        return;
    // Written whole seconds, read back: the same instant to the second.
    auto again = parseISODate(isoDateText(*date));
    if (!again || std::chrono::floor<std::chrono::seconds>(*again) !=
                      std::chrono::floor<std::chrono::seconds>(*date))
        std::abort();
}

/// The terminal-code stripper against the regular expression it stands for, on UTF-8 text.
void checkTerminalCodes(std::string_view text) {
    std::string stripped = stripTerminalCodes(text);
    if (stripped.size() > text.size())
        std::abort();
    icu::UnicodeString subject = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::string roundTrip;
    subject.toUTF8String(roundTrip);
    if (roundTrip != text)
        return; // not UTF-8: the reference cannot see the same bytes
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    static std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8("\\x1b\\[[0-9;?]*[ -/]*[@-~]"), 0, parseError, status));
    if (!pattern)
        std::abort();
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status))
        std::abort();
    std::string reference;
    replaced.toUTF8String(reference);
    if (reference != stripped)
        std::abort();
}

void checkUserText(std::string_view text) {
    std::string clean = cleanUserText(text);
    if (strings::trimWhitespace(clean) != clean)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 7) {
    case 0:
        checkTaskNotice(text);
        break;
    case 1:
        checkPeerMessages(text);
        break;
    case 2:
        checkPatch(text);
        break;
    case 3:
        checkJSONLines(text);
        break;
    case 4:
        checkDate(text);
        break;
    case 5:
        checkTerminalCodes(text);
        break;
    default:
        checkUserText(text);
        break;
    }
    return 0;
}
