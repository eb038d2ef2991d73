// The kernel's folders form layers: a file may include only from its own layer and the layers
// below it. Moving a shared piece up the stack (or reaching up from a low folder) makes this
// test name the file and the include that break the order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace modulelayerstests {

namespace {

namespace fs = std::filesystem;

// Folders of one layer share a prefix; a layer lists the layers it may include from, itself
// first. The first matching prefix wins, so longer prefixes come first.
struct Layer {
    std::string_view prefix;
    std::vector<std::string_view> mayUse;
};

const std::vector<Layer>& layers() {
    static const std::vector<Layer> all{
        {"core/", {"core/"}},
        {"common/", {"common/", "core/"}},
        {"layered/graph/", {"layered/graph/", "common/", "core/"}},
        {"layered/components/", {"layered/components/", "layered/graph/", "common/", "core/"}},
        {"layered/cycles/", {"layered/cycles/", "layered/graph/", "common/", "core/"}},
        {"layered/layering/", {"layered/layering/", "layered/graph/", "common/", "core/"}},
        {"layered/ordering/", {"layered/ordering/", "layered/graph/", "common/", "core/"}},
        {"layered/placement/", {"layered/placement/", "layered/graph/", "common/", "core/"}},
        {"layered/routing/", {"layered/routing/", "layered/graph/", "common/", "core/"}},
        {"layered/processors/",
         {"layered/processors/", "layered/cycles/", "layered/layering/", "layered/ordering/",
          "layered/placement/", "layered/routing/", "layered/graph/", "common/", "core/"}},
        {"layered/", {"layered/", "common/", "core/"}},
        {"", {""}},
    };
    return all;
}

const Layer& layerOf(std::string_view path) {
    for (const Layer& layer : layers())
        if (path.substr(0, layer.prefix.size()) == layer.prefix)
            return layer;
    return layers().back();
}

// Every "layoutkernel/..." include of one file, as paths relative to the module's folder.
std::vector<std::string> kernelIncludes(const fs::path& file) {
    static constexpr std::string_view kPrefix = "#include \"layoutkernel/";
    std::vector<std::string> includes;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, kPrefix.size(), kPrefix) == 0) {
            std::string rest = line.substr(kPrefix.size());
            includes.push_back(rest.substr(0, rest.find('"')));
        }
    return includes;
}

// The includes of the module's files (below root) that break the layer order or name a file
// that does not exist, one text each; the number of files read goes to files.
std::vector<std::string> layerViolations(const fs::path& root, std::size_t& files) {
    std::vector<std::string> violations;
    files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".hpp")
            continue;
        ++files;
        std::string path = fs::relative(entry.path(), root).generic_string();
        const Layer& layer = layerOf(path);
        for (const std::string& include : kernelIncludes(entry.path())) {
            if (!fs::exists(root / include))
                violations.push_back(path + " includes missing " + include);
            bool allowed =
                std::any_of(layer.mayUse.begin(), layer.mayUse.end(), [&](std::string_view prefix) {
                    return std::string_view(include).substr(0, prefix.size()) == prefix;
                });
            if (!allowed)
                violations.push_back(path + " includes " + include);
        }
    }
    std::sort(violations.begin(), violations.end());
    return violations;
}

TEST(ModuleLayers, EveryIncludeOfTheModuleReachesOnlyItsOwnLayerOrALowerOne) {
    std::size_t files = 0;
    std::vector<std::string> violations =
        layerViolations(fs::path(TOLVAN_SOURCE_DIR) / "src/layoutkernel", files);
    EXPECT_GT(files, 300u);
    std::string list;
    for (const std::string& violation : violations)
        list += "\n  " + violation;
    EXPECT_TRUE(violations.empty()) << "includes against the layer order:" << list;
}

TEST(ModuleLayers, IncludesUpwardOrAcrossPhasesAndMissingFilesAreReported) {
    // A folder of this run's own: another run of this program on the machine never writes
    // into the tree this one counts.
    std::string pattern = ::testing::TempDir() + "module-layers-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    auto write = [&](const std::string& path, const std::string& text) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    write("core/Value.hpp", "");
    write("layered/graph/LGraph.hpp", "#include \"layoutkernel/core/Value.hpp\"\n");
    write("layered/ordering/Sweep.hpp", "#include \"layoutkernel/layered/graph/LGraph.hpp\"\n");
    write("layered/placement/Placer.cpp", "#include \"layoutkernel/layered/ordering/Sweep.hpp\"\n");
    write("core/Engine.cpp", "#include \"layoutkernel/layered/graph/LGraph.hpp\"\n"
                             "#include \"layoutkernel/core/Gone.hpp\"\n");
    write("layered/processors/ports/P.cpp",
          "#include \"layoutkernel/layered/ordering/Sweep.hpp\"\n");
    write("DAV.cpp", "#include \"layoutkernel/layered/processors/ports/P.cpp\"\n");

    std::size_t files = 0;
    EXPECT_EQ(layerViolations(root, files),
              (std::vector<std::string>{
                  "core/Engine.cpp includes layered/graph/LGraph.hpp",
                  "core/Engine.cpp includes missing core/Gone.hpp",
                  "layered/placement/Placer.cpp includes layered/ordering/Sweep.hpp",
              }));
    EXPECT_EQ(files, 7u);
    fs::remove_all(root);
}

} // namespace

} // namespace modulelayerstests
