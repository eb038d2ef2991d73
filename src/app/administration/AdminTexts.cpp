#include "app/administration/AdminTexts.hpp"

#include "platform/Text.hpp"

#include <cstdint>

namespace tolvan {

namespace {

constexpr std::string_view kPrefix = "panex ";

/// A code of the multiplexer's: letters of any script and underscores.
bool codeRun(std::string_view code) {
    return text::isLettersOr(code, "_");
}

} // namespace

std::optional<std::string> panexErrorCode(std::string_view text) {
    if (!text.starts_with(kPrefix))
        return std::nullopt;
    std::size_t colon = text.find(": ", kPrefix.size());
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view code = text.substr(kPrefix.size(), colon - kPrefix.size());
    if (!codeRun(code))
        return std::nullopt;
    return std::string(code);
}

std::string panexErrorText(std::string_view text) {
    if (auto code = panexErrorCode(text))
        return std::string(text.substr(kPrefix.size() + code->size() + 2));
    return std::string(text);
}

std::string failureText(const PanexCallFailure& failure) {
    if (failure.description.empty() && failure.code)
        return panexErrorText(*failure.code);
    return panexErrorText(failure.description);
}

} // namespace tolvan
