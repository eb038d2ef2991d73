// The root CMakeLists.txt lists the modules in dependency order (TOLVAN_MODULES): a module only
// includes and links modules listed before it. This test reads that list, every source's quoted
// includes below src/ and each module's CMake files, and names each file, line and include (or
// linked target) that points at a module listed after its own. Tests, tools, benchmarks and fuzz
// targets sit above every module and are not read.

#include "SourceIncludes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace modulelayerstest {

namespace {

namespace fs = std::filesystem;

/// One word of a CMake file, with the line it stands on.
struct Word {
    std::size_t line = 0;
    std::string text;
};

// The words of a CMake file without its comments: parentheses and quotes separate words.
std::vector<Word> cmakeWords(const fs::path& file) {
    std::vector<Word> words;
    std::ifstream in(file);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        line = line.substr(0, line.find('#'));
        std::string word;
        for (char c : line + ' ') {
            if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')' || c == '"') {
                if (!word.empty())
                    words.push_back({number, word});
                word.clear();
                if (c == '(' || c == ')')
                    words.push_back({number, std::string(1, c)});
            } else {
                word += c;
            }
        }
    }
    return words;
}

// The modules the root CMakeLists.txt lists in TOLVAN_MODULES, in order; empty when it lists none.
std::vector<std::string> listedModules(const fs::path& root) {
    std::vector<Word> words = cmakeWords(root / "CMakeLists.txt");
    std::vector<std::string> modules;
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
        if (words[i].text != "set" || words[i + 1].text != "(" ||
            words[i + 2].text != "TOLVAN_MODULES")
            continue;
        for (std::size_t j = i + 3; j < words.size() && words[j].text != ")"; ++j)
            modules.push_back(words[j].text);
        break;
    }
    return modules;
}

/// The modules in order and where a path below src/ belongs.
class ModuleOrder {
public:
    explicit ModuleOrder(std::vector<std::string> modules) : modules_(std::move(modules)) {}

    /// The module of a path below src/ (the longest listed folder it lies in); nothing when it
    /// lies in none.
    std::optional<std::size_t> moduleOf(const std::string& path) const {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < modules_.size(); ++i) {
            const std::string& module = modules_[i];
            if (path.size() > module.size() && path.compare(0, module.size(), module) == 0 &&
                path[module.size()] == '/' && (!found || module.size() > modules_[*found].size()))
                found = i;
        }
        return found;
    }

    const std::string& name(std::size_t module) const { return modules_[module]; }
    const std::vector<std::string>& modules() const { return modules_; }

private:
    std::vector<std::string> modules_;
};

bool isSource(const fs::path& file) {
    const std::string extension = file.extension().string();
    return extension == ".cpp" || extension == ".hpp" || extension == ".h";
}

// An include the build writes (Qt's moc output: "X.moc" for a source's own classes, "moc_X.cpp"
// for its header's, compiled with the source), which no folder below src/ holds.
bool generatedByTheBuild(const std::string& include) {
    const auto endsWith = [&](std::string_view end) {
        return include.size() > end.size() &&
               include.compare(include.size() - end.size(), end.size(), end) == 0;
    };
    return endsWith(".moc") || (include.rfind("moc_", 0) == 0 && endsWith(".cpp"));
}

// The path below src/ that `include`, written in `file` (a path below src/), names: beside the
// file first, then from src/ as the modules' include folder; nothing when neither holds it.
std::optional<std::string> resolve(const fs::path& src, const std::string& file,
                                   const std::string& include) {
    const fs::path beside = (fs::path(file).parent_path() / include).lexically_normal();
    for (const fs::path& candidate : {beside, fs::path(include).lexically_normal()}) {
        const std::string path = candidate.generic_string();
        if (path.compare(0, 3, "../") != 0 && fs::is_regular_file(src / candidate))
            return path;
    }
    return std::nullopt;
}

// The source breaches below src/: a file in no listed module, an include that names no file, and
// an include of a module listed after the file's own. One text each ("file:line: why").
void includeBreaches(const fs::path& src, const ModuleOrder& order, std::size_t& files,
                     std::vector<std::string>& found) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || !isSource(entry.path()))
            continue;
        ++files;
        const std::string file = fs::relative(entry.path(), src).generic_string();
        const std::optional<std::size_t> own = order.moduleOf(file);
        if (!own) {
            found.push_back("src/" + file + ": lies in no module of TOLVAN_MODULES");
            continue;
        }
        for (const tolvantest::SourceInclude& include : tolvantest::sourceIncludes(entry.path())) {
            if (!include.quoted || generatedByTheBuild(include.path))
                continue;
            const std::string where = "src/" + file + ":" + std::to_string(include.line) + ": ";
            const std::optional<std::string> target = resolve(src, file, include.path);
            if (!target) {
                found.push_back(where + "includes \"" + include.path +
                                "\", which names no file below src/");
                continue;
            }
            const std::optional<std::size_t> module = order.moduleOf(*target);
            if (module && *module > *own)
                found.push_back(where + "includes \"" + include.path + "\" of " +
                                order.name(*module) + ", listed after " + order.name(*own));
        }
    }
}

// The link breaches of the modules' CMake files: a target of ours that a module's CMake file
// names (in its libraries or a variable holding them) while it is defined in a module listed
// after that one. A target is defined by tolvan_module(NAME ...), add_library, add_executable
// or qt_add_executable.
void linkBreaches(const fs::path& src, const ModuleOrder& order, std::vector<std::string>& found) {
    struct CMakeFile {
        std::string path;
        std::size_t module = 0;
        std::vector<Word> words;
    };
    std::vector<CMakeFile> cmakeFiles;
    std::map<std::string, std::size_t> targets;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file() || entry.path().filename() != "CMakeLists.txt")
            continue;
        const std::string path = fs::relative(entry.path(), src).generic_string();
        const std::optional<std::size_t> module = order.moduleOf(path);
        if (!module) {
            found.push_back("src/" + path + ": lies in no module of TOLVAN_MODULES");
            continue;
        }
        CMakeFile cmake{path, *module, cmakeWords(entry.path())};
        const std::vector<Word>& words = cmake.words;
        for (std::size_t i = 0; i + 2 < words.size(); ++i) {
            if (words[i + 1].text != "(")
                continue;
            const std::string& command = words[i].text;
            if (command == "tolvan_module" && words[i + 2].text == "NAME" && i + 3 < words.size())
                targets[words[i + 3].text] = *module;
            else if (command == "add_library" || command == "add_executable" ||
                     command == "qt_add_executable")
                targets[words[i + 2].text] = *module;
        }
        cmakeFiles.push_back(std::move(cmake));
    }
    for (const CMakeFile& cmake : cmakeFiles)
        for (const Word& word : cmake.words) {
            auto target = targets.find(word.text);
            if (target != targets.end() && target->second > cmake.module)
                found.push_back("src/" + cmake.path + ":" + std::to_string(word.line) + ": names " +
                                word.text + " of " + order.name(target->second) +
                                ", listed after " + order.name(cmake.module));
        }
}

// Every breach of the module order in the tree at root, one text each, sorted; the number of
// sources read goes to files.
std::vector<std::string> breaches(const fs::path& root, std::size_t& files) {
    const ModuleOrder order(listedModules(root));
    const fs::path src = root / "src";
    std::vector<std::string> found;
    files = 0;
    if (order.modules().empty())
        found.push_back("CMakeLists.txt: lists no TOLVAN_MODULES");
    for (const std::string& module : order.modules())
        if (!fs::is_directory(src / module))
            found.push_back("CMakeLists.txt: lists " + module + ", which has no folder src/" +
                            module);
    includeBreaches(src, order, files, found);
    linkBreaches(src, order, found);
    std::sort(found.begin(), found.end());
    return found;
}

TEST(ModuleLayers, EveryIncludeAndLinkOfTheSourcesKeepsTheModuleOrder) {
    std::size_t files = 0;
    std::vector<std::string> found = breaches(fs::path(TOLVAN_SOURCE_DIR), files);
    EXPECT_GT(files, 1000u);
    std::string list;
    for (const std::string& line : found)
        list += "\n  " + line;
    EXPECT_TRUE(found.empty()) << "against the order of TOLVAN_MODULES:" << list;
}

TEST(ModuleLayers, UpwardIncludesAndLinksMissingFilesAndUnlistedModulesAreReported) {
    // A folder of this run's own: another run of this program on the machine never writes
    // into the tree this one reads.
    std::string pattern = ::testing::TempDir() + "module-layers-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    auto write = [&](const std::string& path, const std::string& text) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    write("CMakeLists.txt", "# the order\nset(TOLVAN_MODULES\n    base\n    core/low\n"
                            "    core/high # a comment\n    gone\n    top)\n");
    write("src/base/CMakeLists.txt", "tolvan_module(NAME base_lib)\n");
    write("src/base/Base.hpp", "#include <vector>\n");
    write("src/base/Base.cpp", "#include \"base/Base.hpp\"\n#include \"Base.hpp\"\n"
                               "  #  include \"core/low/Low.hpp\"\n");
    write("src/core/low/CMakeLists.txt", "tolvan_module(NAME low_lib\n"
                                         "    LIBS base_lib # high_lib in a comment\n"
                                         "         high_lib)\n");
    write("src/core/low/Low.hpp", "#include \"base/Base.hpp\"\n");
    write("src/core/low/Low.cpp", "#include \"core/low/Low.hpp\"\n#include \"Low.moc\"\n"
                                  "#include \"core/low/Missing.hpp\"\n"
                                  "#include \"../high/High.hpp\"\n");
    write("src/core/high/CMakeLists.txt",
          "set(high_libs low_lib top_lib)\ntolvan_module(NAME high_lib LIBS ${high_libs})\n");
    write("src/core/high/High.hpp", "#include \"core/low/Low.hpp\"\n#include \"base/Base.hpp\"\n");
    write("src/core/high/High.cpp", "#include \"core/high/High.hpp\"\n#include \"top/Top.hpp\"\n");
    write("src/top/CMakeLists.txt", "add_library(top_lib STATIC Top.cpp)\n"
                                    "add_executable(top_tool main.cpp)\n"
                                    "target_link_libraries(top_tool PRIVATE top_lib base_lib)\n");
    write("src/top/Top.hpp", "#include \"core/high/High.hpp\"\n");
    write("src/top/main.cpp", "#include \"top/Top.hpp\"\n");
    write("src/core/stray/Stray.hpp", "#include \"top/Top.hpp\"\n");
    write("tests/low/LowTest.cpp", "#include \"top/Top.hpp\"\n");

    std::size_t files = 0;
    EXPECT_EQ(breaches(root, files),
              (std::vector<std::string>{
                  "CMakeLists.txt: lists gone, which has no folder src/gone",
                  "src/base/Base.cpp:3: includes \"core/low/Low.hpp\" of core/low, listed after "
                  "base",
                  "src/core/high/CMakeLists.txt:1: names top_lib of top, listed after core/high",
                  "src/core/high/High.cpp:2: includes \"top/Top.hpp\" of top, listed after "
                  "core/high",
                  "src/core/low/CMakeLists.txt:3: names high_lib of core/high, listed after "
                  "core/low",
                  "src/core/low/Low.cpp:3: includes \"core/low/Missing.hpp\", which names no "
                  "file below src/",
                  "src/core/low/Low.cpp:4: includes \"../high/High.hpp\" of core/high, listed "
                  "after core/low",
                  "src/core/stray/Stray.hpp: lies in no module of TOLVAN_MODULES",
              }));
    EXPECT_EQ(files, 9u);
    fs::remove_all(root);
}

TEST(ModuleLayers, ATreeWithoutTheListIsReported) {
    std::string pattern = ::testing::TempDir() + "module-layers-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    fs::create_directories(root / "src");
    std::ofstream(root / "CMakeLists.txt") << "set(OTHER_LIST a b)\n";
    std::size_t files = 0;
    EXPECT_EQ(breaches(root, files),
              (std::vector<std::string>{"CMakeLists.txt: lists no TOLVAN_MODULES"}));
    fs::remove_all(root);
}

} // namespace

} // namespace modulelayerstest
