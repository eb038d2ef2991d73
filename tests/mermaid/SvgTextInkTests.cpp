// The SVG output as librsvg draws it here, where the document's own font (Inter) is not installed
// and the text falls back to the system's sans-serif (DejaVu Sans on Debian, wider than Inter):
// every frame title, node label and edge label still lies inside its frame or box. The ink is
// librsvg's own: the document's shapes hidden and each text filled with a colour of its own,
// rsvg-convert writes the drawing as SVG again, every text a path of its glyph outlines.
#include "ParseTestSupport.hpp"
#include "TolvanPaths.hpp"
#include "mermaid/SvgXml.hpp"

#include "mermaid/Diagram.hpp"
#include "mermaid/svg/LiteralColours.hpp"
#include "mermaid/theme/Theme.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <unistd.h>

namespace svg_ink {

namespace fs = std::filesystem;

struct Box {
    double left = std::numeric_limits<double>::infinity();
    double top = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();

    void add(double x, double y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    void add(const Box& other) {
        if (other.empty())
            return;
        add(other.left, other.top);
        add(other.right, other.bottom);
    }
    bool empty() const { return left > right; }
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << "[" << box.left << ", " << box.top << " .. " << box.right << ", " << box.bottom
               << "]";
}

double number(const svg_xml::Element& element, std::string_view key) {
    return std::stod(element.attribute(key).value_or("0"));
}

/// The numbers of a path's data or a polygon's points, in order.
std::vector<double> numbersOf(std::string_view text) {
    std::vector<double> numbers;
    std::string current;
    const auto flush = [&] {
        if (!current.empty())
            numbers.push_back(std::stod(current));
        current.clear();
    };
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' ||
            (c == 'e' && !current.empty())) {
            current += c;
        } else if (c == '-' || c == '+') {
            if (!current.empty() && current.back() != 'e')
                flush();
            current += c;
        } else {
            flush();
        }
    }
    flush();
    return numbers;
}

/// The extent of a path as cairo writes it (absolute M, L, C and Z only): every point that ends
/// or steers a drawn segment; a move that draws nothing (cairo ends each text with one) adds none.
Box pathExtent(std::string_view data) {
    Box box;
    std::vector<std::pair<double, double>> pending;
    char command = 0;
    std::string operands;
    const auto finish = [&] {
        const std::vector<double> values = numbersOf(operands);
        if (command == 'M') {
            pending.clear();
            for (std::size_t i = 0; i + 1 < values.size(); i += 2)
                pending.emplace_back(values[i], values[i + 1]);
        } else if (command == 'L' || command == 'C') {
            for (const auto& [x, y] : pending)
                box.add(x, y);
            pending.clear();
            for (std::size_t i = 0; i + 1 < values.size(); i += 2)
                box.add(values[i], values[i + 1]);
        }
        operands.clear();
    };
    for (char c : data) {
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e') {
            finish();
            command = c;
        } else {
            operands += c;
        }
    }
    finish();
    return box;
}

using mermaid_test::readFile;

bool haveRsvg() {
    return access("/usr/bin/rsvg-convert", X_OK) == 0;
}

/// The ink of every text of the document, in document order, as librsvg draws it (empty for a
/// text that draws nothing). The probe and librsvg's drawing of it are kept beside `stem`.
std::vector<Box> textInk(const std::string& document, const fs::path& stem) {
    std::string probe;
    std::string css = "rect, polygon, polyline, path, line, circle, ellipse { display: none; }\n";
    std::size_t count = 0;
    for (std::size_t at = 0;;) {
        const std::size_t found = document.find("<text ", at);
        probe.append(document, at, found == std::string::npos ? found : found - at);
        if (found == std::string::npos)
            break;
        const std::size_t index = count++;
        probe += "<text id=\"ink-" + std::to_string(index) + "\" ";
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%06zx", index + 1);
        css += "#ink-" + std::to_string(index) + ", #ink-" + std::to_string(index) +
               " * { fill: " + colour + "; }\n";
        at = found + 6;
    }
    std::ofstream(stem.string() + ".ink.svg") << probe;
    std::ofstream(stem.string() + ".ink.css") << css;
    const std::string drawn = stem.string() + ".ink.rsvg.svg";
    const std::string command = "rsvg-convert -f svg -s '" + stem.string() + ".ink.css' -o '" +
                                drawn + "' '" + stem.string() + ".ink.svg'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const auto root = svg_xml::parse(readFile(drawn));
    EXPECT_TRUE(root) << drawn;
    std::vector<Box> ink(count);
    if (!root)
        return ink;
    for (const svg_xml::Element* path : root->all("path")) {
        // cairo writes a fill as rgb() in percent: each channel back to its byte.
        const std::string style = path->attribute("style").value_or("");
        const std::size_t at = style.find("fill:rgb(");
        if (at == std::string::npos)
            continue;
        const std::vector<double> channels =
            numbersOf(style.substr(at + 9, style.find(')', at) - at - 9));
        if (channels.size() < 3)
            continue;
        std::size_t value = 0;
        for (int i = 0; i < 3; ++i)
            value = value * 256 + static_cast<std::size_t>(std::lround(channels[i] * 2.55));
        if (value == 0 || value > count)
            continue;
        ink[value - 1].add(pathExtent(path->attribute("d").value_or("")));
    }
    return ink;
}

/// The extent of a group's own shapes (its direct children), which its text must keep inside.
Box shapeExtent(const svg_xml::Element& group, bool firstOnly) {
    Box box;
    for (const svg_xml::Element& child : group.children) {
        Box shape;
        if (child.name == "rect") {
            shape.add(number(child, "x"), number(child, "y"));
            shape.add(number(child, "x") + number(child, "width"),
                      number(child, "y") + number(child, "height"));
        } else if (child.name == "polygon") {
            const auto values = numbersOf(child.attribute("points").value_or(""));
            for (std::size_t i = 0; i + 1 < values.size(); i += 2)
                shape.add(values[i], values[i + 1]);
        } else if (child.name == "circle" || child.name == "ellipse") {
            const double rx = number(child, child.name == "circle" ? "r" : "rx");
            const double ry = number(child, child.name == "circle" ? "r" : "ry");
            shape.add(number(child, "cx") - rx, number(child, "cy") - ry);
            shape.add(number(child, "cx") + rx, number(child, "cy") + ry);
        } else {
            continue;
        }
        box.add(shape);
        if (firstOnly)
            break;
    }
    return box;
}

/// A text of a frame, node or edge label that runs past its shape.
struct Overflow {
    std::string where;
    std::string text;
    Box ink, shape;
};

/// Every frame title, node label and edge label whose ink (by librsvg) leaves its shape: a frame
/// title its frame, a node label the node's shapes, an edge label its background. Each must keep
/// `inset` units from the sides.
std::vector<Overflow> overflows(const std::string& document, const fs::path& stem, double inset) {
    std::vector<Overflow> found;
    const auto root = svg_xml::parse(document);
    EXPECT_TRUE(root);
    if (!root)
        return found;
    const std::vector<Box> ink = textInk(document, stem);
    std::map<const svg_xml::Element*, std::size_t> order;
    for (const svg_xml::Element* text : root->all("text"))
        order.emplace(text, order.size());
    EXPECT_EQ(order.size(), ink.size());
    // A titled diagram is an inner document placed below its title: its shapes move with it.
    const std::function<void(const svg_xml::Element&, double, double)> visit =
        [&](const svg_xml::Element& element, double dx, double dy) {
            for (const svg_xml::Element& child : element.children) {
                if (child.name == "svg")
                    visit(child, dx + number(child, "x"), dy + number(child, "y"));
                else if (child.name == "g")
                    visit(child, dx, dy);
            }
            const std::string kind = element.attribute("class").value_or("");
            // A frame, a class, an entity, an actor or a note holds its texts in its first shape
            // (a header follows it); a node in all of its shapes, an edge label in its background.
            const bool firstShape = kind == "subgraph" || kind == "class-node" ||
                                    kind == "entity" || kind == "actor" || kind == "note";
            if (element.name != "g" || (!firstShape && kind != "node" && kind != "edge-label"))
                return;
            Box shape = shapeExtent(element, firstShape);
            if (shape.empty())
                return;
            shape = {shape.left + dx, shape.top + dy, shape.right + dx, shape.bottom + dy};
            for (const svg_xml::Element& child : element.children) {
                if (child.name != "text" || !order.count(&child) || order[&child] >= ink.size())
                    continue;
                const Box& drawn = ink[order[&child]];
                if (drawn.empty())
                    continue;
                if (drawn.left < shape.left + inset || drawn.right > shape.right - inset ||
                    drawn.top < shape.top || drawn.bottom > shape.bottom)
                    found.push_back({kind + " " + element.attribute("data-id").value_or(""),
                                     child.allText(), drawn, shape});
            }
        };
    visit(*root, 0, 0);
    return found;
}

/// The folder of the pictures (each diagram's SVG and librsvg's PNG of it) and, below it, of the
/// probes.
fs::path picturesFolder() {
    const fs::path folder = fs::path(TOLVAN_BINARY_DIR) / "pictures" / "svg-ink";
    fs::create_directories(folder / "probe");
    return folder;
}

/// The corpus's diagrams of every kind that holds text in boxes (all but xy charts).
std::vector<fs::path> boxedCorpus() {
    std::vector<fs::path> files;
    for (const char* folder : {"tests/mermaid/corpus", "tests/mermaid/real"})
        for (const auto& entry : fs::directory_iterator(fs::path(TOLVAN_SOURCE_DIR) / folder)) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".mmd" && !name.starts_with("xy-"))
                files.push_back(entry.path());
        }
    std::sort(files.begin(), files.end());
    return files;
}

/// Titles, labels and the probe's own reading on a few small diagrams: a frame as narrow as its
/// long title (empty and holding one node), a long bold composite title, long node and edge
/// labels, the widest letters.
constexpr std::pair<std::string_view, std::string_view> kSmall[] = {
    {"empty-frames", "flowchart LR\n"
                     "  subgraph A [Already live / verify only]\n  end\n"
                     "  subgraph B [Partially live / verify-track]\n  end\n"
                     "  subgraph C [Not live / adopt-track]\n    TEE[TEE Prover]\n  end\n"
                     "  subgraph D [Mantle-specific rewrite risks]\n"
                     "    R1[Sequencer] --> R2[Bridge] --> R3[Fault proofs]\n  end\n"},
    {"composite-title", "stateDiagram-v2\n"
                        "  state WWWWWWMMMMMMMaintenanceWindowManagement {\n"
                        "    Idle --> Busy\n  }\n"},
    {"wide-labels", "flowchart TD\n"
                    "  A[WMWMWMWMWMWMWMWMWMWM] -->|MMMMMMMMMMMMMMMMMMMM| B{WWWWWWWWWW}\n"
                    "  B --> C([Rounded Wide Node Label Here])\n"
                    "  B --> D{{Hexagon Label Wide}}\n"},
};

TEST(SvgTextInk, TheProbeReadsEachTextsOwnInkWhereLibrsvgDrawsIt) {
    if (!haveRsvg())
        GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
    // Three texts at known places: each ink read back apart, starting at its anchor, the middle
    // one centred on its anchor, the wider text the wider ink, nothing for the empty one.
    const std::string document =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 400 100\" width=\"400\" "
        "height=\"100\"><rect x=\"0\" y=\"0\" width=\"400\" height=\"100\" fill=\"#000\"/>"
        "<text x=\"10\" y=\"20\" font-size=\"12\" fill=\"#fff\">ll</text>"
        "<text x=\"200\" y=\"50\" font-size=\"12\" text-anchor=\"middle\">MMMMMMMM</text>"
        "<text x=\"10\" y=\"80\" font-size=\"12\"></text>"
        "<text x=\"300\" y=\"80\" font-size=\"12\" font-weight=\"700\">W<tspan>W</tspan></text>"
        "</svg>";
    const std::vector<Box> ink = textInk(document, picturesFolder() / "probe" / "probe");
    ASSERT_EQ(ink.size(), 4u);
    ASSERT_FALSE(ink[0].empty());
    ASSERT_FALSE(ink[1].empty());
    EXPECT_TRUE(ink[2].empty()) << ink[2];
    ASSERT_FALSE(ink[3].empty());
    EXPECT_NEAR(ink[0].left, 10, 2);
    EXPECT_LT(ink[0].right, 20);
    EXPECT_NEAR(ink[0].bottom, 20, 1);
    EXPECT_NEAR((ink[1].left + ink[1].right) / 2, 200, 2);
    EXPECT_GT(ink[1].right - ink[1].left, 70);
    EXPECT_GT(ink[1].top, 35);
    EXPECT_NEAR(ink[3].left, 300, 2);
    EXPECT_GT(ink[3].right - ink[3].left, 20); // the tspan's letter counts with its text's
}

TEST(SvgTextInk, EveryTitleAndLabelStaysInsideItsFrameOrBox) {
    if (!haveRsvg())
        GTEST_SKIP() << "rsvg-convert is not installed (scripts/setup installs librsvg2-bin)";
    std::vector<std::pair<std::string, std::string>> diagrams;
    for (const auto& [name, source] : kSmall)
        diagrams.emplace_back(name, source);
    for (const fs::path& file : boxedCorpus())
        diagrams.emplace_back(file.parent_path().filename().string() + "-" + file.stem().string(),
                              readFile(file));
    std::size_t checked = 0;
    for (const auto& [name, source] : diagrams) {
        SCOPED_TRACE(name);
        // In literal colours, which librsvg draws as a browser would (it knows no color-mix()).
        const std::string document =
            mermaid::renderLiteralColourSVG(source, mermaid::diagramColors({}), {}, {});
        ASSERT_NE(document.find("</svg>"), std::string::npos);
        checked += static_cast<std::size_t>(
            std::count_if(document.begin(), document.end(), [](char c) { return c == '<'; }));
        const fs::path picture = picturesFolder() / name;
        std::ofstream(picture.string() + ".svg") << document;
        const std::string command =
            "rsvg-convert -o '" + picture.string() + ".png' '" + picture.string() + ".svg'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        for (const Overflow& overflow : overflows(document, picturesFolder() / "probe" / name, 2))
            ADD_FAILURE() << overflow.where << " \"" << overflow.text << "\": ink " << overflow.ink
                          << " outside " << overflow.shape;
    }
    EXPECT_GT(checked, 1000u);
}

} // namespace svg_ink
