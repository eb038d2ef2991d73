// A header that declares a Qt class (Q_OBJECT or Q_GADGET) has moc's code for it compiled with
// the header's own source, which includes "moc_<name>.cpp" last. Left to AUTOMOC's batch of the
// target's moc output, that code is a translation unit of its own that parses every header of the
// target a second time: about a third of the app's Qt code to compile, in each build tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool declaresQtClass(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        for (const char* macro : {"Q_OBJECT", "Q_GADGET"}) {
            const std::string word(macro);
            if (line.compare(start, word.size(), word) == 0 &&
                (line.size() == start + word.size() ||
                 !std::isalnum(static_cast<unsigned char>(line[start + word.size()]))))
                return true;
        }
    }
    return false;
}

// The headers below `root` whose Qt classes' moc code their source does not include, each as
// "path: why" with the path below `root`.
std::vector<std::string> mocsApart(const fs::path& root) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".hpp" ||
            !declaresQtClass(readFile(entry.path())))
            continue;
        const std::string name = entry.path().stem().string();
        const fs::path source = fs::path(entry.path()).replace_extension(".cpp");
        const std::string shown = fs::relative(entry.path(), root).generic_string();
        if (!fs::is_regular_file(source))
            found.push_back(shown + ": no " + name + ".cpp beside it to compile its moc code");
        else if (readFile(source).find("#include \"moc_" + name + ".cpp\"") == std::string::npos)
            found.push_back(shown + ": " + name + ".cpp does not include \"moc_" + name + ".cpp\"");
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(MocBesideSource, EveryQtClassHasItsMocCodeCompiledWithItsOwnSource) {
    std::string list;
    for (const std::string& line : mocsApart(fs::path(TOLVAN_SOURCE_DIR) / "src"))
        list += "\n  " + line;
    EXPECT_TRUE(list.empty()) << "moc code compiled apart:" << list;
}

TEST(MocBesideSource, AHeaderWhoseSourceLeavesItsMocOutOrThatHasNoSourceIsNamed) {
    const fs::path root = fs::temp_directory_path() / ("moc-beside-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "feature");
    const auto write = [&](const std::string& path, const std::string& text) {
        std::ofstream(root / path) << text;
    };
    write("feature/Kept.hpp", "class Kept : public QObject {\n    Q_OBJECT\n};\n");
    write("feature/Kept.cpp", "#include \"Kept.hpp\"\n\n#include \"moc_Kept.cpp\"\n");
    write("feature/Apart.hpp", "struct Apart {\n  Q_GADGET\n};\n");
    write("feature/Apart.cpp", "#include \"Apart.hpp\"\n");
    write("feature/Alone.hpp", "class Alone : public QObject {\n\tQ_OBJECT\n};\n");
    // Named in a comment or as part of another word, the macros declare nothing.
    write("feature/Plain.hpp", "// no Q_OBJECT here\nint Q_OBJECTS = 0;\n");
    EXPECT_EQ(mocsApart(root),
              (std::vector<std::string>{
                  "feature/Alone.hpp: no Alone.cpp beside it to compile its moc code",
                  "feature/Apart.hpp: Apart.cpp does not include \"moc_Apart.cpp\""}));
    fs::remove_all(root);
}

} // namespace
