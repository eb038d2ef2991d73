// The app's folders are features: each keeps its headless rules at its top level (no Qt, so tests
// reach them without a display) and its Qt part in ui/. A feature builds on fleet/ (the shared
// state; fleet/ itself builds on ssh/) and reaches another feature only through the one header
// that feature offers; only shell/ knows every feature. This test reads src/app's includes and
// names each file and include that breaks those rules.

#include "SourceIncludes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace featurelayerstest {

namespace {

namespace fs = std::filesystem;

/// The header each feature offers the others; a feature that is not listed offers none.
const std::map<std::string, std::string>& publicHeaders() {
    static const std::map<std::string, std::string> headers{
        {"agents", "agents/AgentsController.hpp"},
        {"canvas", "canvas/CanvasController.hpp"},
        {"common", "common/ui/EmojiRuns.hpp"},
        {"composer", "composer/ReplyStripRules.hpp"},
        {"conversation", "conversation/contents/ui/ContentsImages.hpp"},
        {"library", "library/LibraryRules.hpp"},
        {"notifications", "notifications/NotificationsController.hpp"},
        {"palette", "palette/NewTaskEntry.hpp"},
        {"relay", "relay/PhoneArrival.hpp"},
        {"review", "review/ReviewController.hpp"},
        {"settings", "settings/StyleVocabulary.hpp"},
        {"sidebar", "sidebar/SidebarRules.hpp"},
    };
    return headers;
}

struct Include {
    std::string path;
    bool qt = false; // a header of Qt's (or of an X11 header set that needs the toolkit)
};

// The includes of one file: the app's own ("app/..." as a path below src/app) and Qt's.
std::vector<Include> includesOf(const fs::path& file) {
    static constexpr std::string_view kApp = "app/";
    std::vector<Include> includes;
    for (const tolvantest::SourceInclude& include : tolvantest::sourceIncludes(file)) {
        const std::string& name = include.path;
        if (include.quoted) {
            if (name.compare(0, kApp.size(), kApp) == 0)
                includes.push_back({name.substr(kApp.size()), false});
        } else {
            bool qt = (name.size() > 1 && name[0] == 'Q' &&
                       std::isupper(static_cast<unsigned char>(name[1]))) ||
                      name.compare(0, 2, "Qt") == 0;
            if (qt)
                includes.push_back({name, true});
        }
    }
    return includes;
}

// The folder a path below src/app belongs to ("main.cpp" belongs to shell) and whether it lies in
// that folder's Qt part.
std::string featureOf(const std::string& path) {
    std::size_t slash = path.find('/');
    return slash == std::string::npos ? "shell" : path.substr(0, slash);
}

bool inQtPart(const std::string& path) {
    return path.find("/ui/") != std::string::npos || path == "main.cpp";
}

// Why `path` may not include `include`; empty when it may.
std::string breach(const std::string& path, const Include& include, const fs::path& root) {
    const std::string feature = featureOf(path);
    if (include.qt)
        return inQtPart(path) ? "" : "includes Qt in a headless part: <" + include.path + ">";
    if (!fs::exists(root / include.path))
        return "includes missing " + include.path;
    const std::string target = featureOf(include.path);
    if (inQtPart(include.path) && !inQtPart(path))
        return "includes a Qt part in a headless part: " + include.path;
    if (feature == "shell" || target == feature)
        return "";
    if (target == "shell")
        return "includes the shell: " + include.path;
    if (feature == "ssh")
        return "includes above ssh: " + include.path;
    if (target == "ssh")
        return feature == "fleet" ? "" : "includes ssh past the fleet: " + include.path;
    if (feature == "fleet")
        return "includes a feature from the fleet: " + include.path;
    if (target == "fleet")
        return "";
    auto offered = publicHeaders().find(target);
    if (offered != publicHeaders().end() && offered->second == include.path)
        return "";
    return "includes another feature's internals: " + include.path;
}

// Every breach below root, one text each ("file: why"); the number of files read goes to files.
std::vector<std::string> breaches(const fs::path& root, std::size_t& files) {
    std::vector<std::string> found;
    files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".hpp")
            continue;
        ++files;
        std::string path = fs::relative(entry.path(), root).generic_string();
        for (const Include& include : includesOf(entry.path()))
            if (std::string why = breach(path, include, root); !why.empty())
                found.push_back(path + ": " + why);
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(FeatureLayers, EveryIncludeOfTheAppKeepsItsFeaturesApart) {
    std::size_t files = 0;
    std::vector<std::string> found = breaches(fs::path(TOLVAN_SOURCE_DIR) / "src/app", files);
    EXPECT_GT(files, 200u);
    std::string list;
    for (const std::string& line : found)
        list += "\n  " + line;
    EXPECT_TRUE(found.empty()) << "includes against the app's feature rules:" << list;
}

TEST(FeatureLayers, QtInRulesInternalsAcrossFeaturesAndUpwardIncludesAreReported) {
    // A folder of this run's own: another run of this program on the machine never writes
    // into the tree this one counts.
    std::string pattern = ::testing::TempDir() + "feature-layers-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = pattern;
    auto write = [&](const std::string& path, const std::string& text) {
        fs::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    write("ssh/Road.hpp", "");
    write("fleet/Fleet.hpp", "#include \"app/ssh/Road.hpp\"\n");
    write("fleet/ui/Rows.hpp", "#include <QAbstractListModel>\n#include \"app/fleet/Fleet.hpp\"\n");
    write("sidebar/SidebarRules.hpp", "#include \"app/fleet/Fleet.hpp\"\n#include <QString>\n");
    write("sidebar/Folding.hpp", "#include \"app/sidebar/ui/SidebarModel.hpp\"\n");
    write("sidebar/ui/SidebarModel.hpp",
          "#include <QObject>\n#include \"app/fleet/ui/Rows.hpp\"\n");
    write("composer/ReplyStripRules.hpp", "#include \"app/sidebar/SidebarRules.hpp\"\n"
                                          "#include \"app/sidebar/Folding.hpp\"\n"
                                          "#include \"app/ssh/Road.hpp\"\n");
    write("composer/ui/Model.cpp", "#include \"app/shell/ui/Windows.hpp\"\n"
                                   "#include \"app/composer/Gone.hpp\"\n");
    write("fleet/Queue.cpp", "#include \"app/composer/ReplyStripRules.hpp\"\n");
    write("ssh/Tunnel.cpp", "#include \"app/fleet/Fleet.hpp\"\n");
    write("shell/ui/Windows.hpp", "#include \"app/sidebar/ui/SidebarModel.hpp\"\n"
                                  "#include \"app/composer/ui/Model.cpp\"\n#include <QWindow>\n");
    write("shell/Manager.cpp", "#include \"app/sidebar/Folding.hpp\"\n");
    write("main.cpp", "#include \"app/shell/ui/Windows.hpp\"\n#include <QApplication>\n");

    std::size_t files = 0;
    EXPECT_EQ(breaches(root, files),
              (std::vector<std::string>{
                  "composer/ReplyStripRules.hpp: includes another feature's internals: "
                  "sidebar/Folding.hpp",
                  "composer/ReplyStripRules.hpp: includes ssh past the fleet: ssh/Road.hpp",
                  "composer/ui/Model.cpp: includes missing composer/Gone.hpp",
                  "composer/ui/Model.cpp: includes the shell: shell/ui/Windows.hpp",
                  "fleet/Queue.cpp: includes a feature from the fleet: "
                  "composer/ReplyStripRules.hpp",
                  "sidebar/Folding.hpp: includes a Qt part in a headless part: "
                  "sidebar/ui/SidebarModel.hpp",
                  "sidebar/SidebarRules.hpp: includes Qt in a headless part: <QString>",
                  "ssh/Tunnel.cpp: includes above ssh: fleet/Fleet.hpp",
              }));
    EXPECT_EQ(files, 13u);
    fs::remove_all(root);
}

} // namespace

} // namespace featurelayerstest
