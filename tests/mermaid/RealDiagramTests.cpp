// Diagrams as real projects write them (tests/mermaid/real: every kind, br tags in their forms,
// quoted labels over two lines, Markdown emphasis, CR LF and line-separator line ends), each
// rendered in every output: no br tag is printed, no node, participant or message label is lost,
// and no text is set below 4.5:1 against what it stands on.

#include "mermaid/layout/GraphLayout.hpp"
#include "mermaid/layout/SequenceLayout.hpp"
#include "mermaid/parse/GraphModel.hpp"
#include "mermaid/parse/LabelText.hpp"
#include "mermaid/parse/MermaidParser.hpp"
#include "mermaid/parse/SequenceDiagram.hpp"
#include "mermaid/svg/LiteralColours.hpp"
#include "mermaid/svg/SvgEntry.hpp"
#include "mermaid/text/TextOutput.hpp"
#include "mermaid/theme/Contrast.hpp"
#include "mermaid/theme/Theme.hpp"

#include "SvgXml.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

/// The lines a label shows: its line feeds split, its formatting tags gone.
std::vector<std::string> shownLines(const std::string& label) {
    std::vector<std::string> lines;
    std::istringstream in(mermaid::stripFormattingTags(label));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

TEST(RealDiagrams, EveryOutputBreaksLinesKeepsLabelsAndReads) {
    std::vector<fs::path> files;
    for (const auto& entry :
         fs::directory_iterator(fs::path(TOLVAN_SOURCE_DIR) / "tests/mermaid/real"))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 30u);
    std::set<mermaid::DiagramType> kinds;
    const mermaid::DiagramColors colors = mermaid::diagramColors({});
    const std::vector<std::string> under = mermaid::textBackgrounds(colors.bg, colors.fg);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        const std::string source((std::istreambuf_iterator<char>(in)), {});
        const mermaid::MermaidGraph parsed = mermaid::parseDiagram(source);
        kinds.insert(parsed.type);
        const std::string svg = mermaid::renderMermaidSVG(source, {});
        const std::string literal = mermaid::renderLiteralColourSVG(source, colors, {}, {});
        const std::string text = mermaid::text::renderMermaidASCII(source);
        mermaid::text::AsciiRenderOptions plain;
        plain.useAscii = true;
        const std::string ascii = mermaid::text::renderMermaidASCII(source, plain);
        for (const std::string* output : {&svg, &literal, &text, &ascii}) {
            const std::string seen = lower(*output);
            EXPECT_EQ(seen.find("<br"), std::string::npos) << *output;
            EXPECT_EQ(seen.find("&lt;br"), std::string::npos) << *output;
        }

        // The labels every reader looks for: nodes and states, participants and messages.
        std::vector<std::string> labels;
        if (const auto* g = std::any_cast<mermaid::graph::MermaidGraph>(&parsed.payload)) {
            for (const auto& entry : g->nodesInOrder)
                if (entry.node.label != "[*]" && !entry.node.label.empty())
                    labels.push_back(entry.node.label);
        } else if (const auto* s = std::any_cast<mermaid::SequenceDiagram>(&parsed.payload)) {
            const mermaid::SequenceDiagram broken = mermaid::withLineBreaks(*s);
            for (const auto& actor : broken.actors)
                labels.push_back(actor.label);
            for (const auto& message : broken.messages)
                labels.push_back(message.label);
        }
        std::string error;
        const auto root = svg_xml::parse(svg, &error);
        ASSERT_TRUE(root) << error;
        std::string svgText;
        for (const svg_xml::Element* t : root->all("text"))
            svgText += t->allText() + "\n";
        for (const svg_xml::Element* t : root->all("tspan"))
            svgText += t->allText() + "\n";
        for (const std::string& label : labels)
            for (const std::string& line : shownLines(label)) {
                // The XML reader keeps a text's own characters apart from its styled runs, so a
                // formatted line is looked for word by word in the SVG.
                std::istringstream words(line);
                for (std::string word; words >> word;)
                    EXPECT_NE(svgText.find(word), std::string::npos)
                        << "SVG lost \"" << word << "\"";
                EXPECT_NE(text.find(line), std::string::npos) << "text lost \"" << line << "\"\n"
                                                              << text;
            }

        // Text fills of the literal-colour document against the background and the fills.
        for (std::size_t at = literal.find("<t"); at != std::string::npos;
             at = literal.find("<t", at + 1)) {
            if (literal.compare(at, 5, "<text") != 0 && literal.compare(at, 6, "<tspan") != 0)
                continue;
            const std::size_t fill = literal.find("fill=\"#", at);
            if (fill > literal.find('>', at))
                continue;
            const std::string colour = literal.substr(fill + 6, 7);
            for (const std::string& background : under)
                EXPECT_GE(mermaid::contrastRatio(colour, background), 4.5)
                    << colour << " on " << background;
        }
    }
    EXPECT_EQ(kinds.size(), 6u) << "every kind: flowchart, sequence, class, ER, state, xy";
}

} // namespace
