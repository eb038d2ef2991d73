/*
 * Hands proportional text to the shared measurer and sizes monospace text from its character count
 * alone.
 */
#include "mermaid/layout/DiagramStyles.hpp"

#include "mermaid/layout/TextMetrics.hpp"

namespace mermaid {

double estimateTextWidth(std::string_view text, double fontSize, int fontWeight) {
    return measureTextWidth(text, fontSize, fontWeight);
}

double estimateMonoTextWidth(std::string_view text, double fontSize) {
    // Ten characters at size 11 give 66, whichever characters they are.
    return static_cast<double>(characterCount(text)) * fontSize * 0.6;
}

} // namespace mermaid
