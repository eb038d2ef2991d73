#pragma once
// Small helpers shared by the command tests: a private temporary folder and ready-made commands.

#include "core/commands/Command.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace tolvan::testing {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tolvan-commands-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

/// The permission bits of a path (0 when it cannot be read).
inline unsigned modeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

inline Command promptCommand(std::string id, std::string pane = "w1:p1", std::string text = "hi",
                             SendMode mode = SendMode::afterTurn) {
    return Command{std::move(id),
                   CommandActions::Prompt{
                       std::move(pane), std::move(text), std::nullopt, mode, {}, std::nullopt},
                   std::nullopt};
}

inline Command inputCommand(std::string id, std::string pane = "w1:p1") {
    return Command{std::move(id),
                   CommandActions::Input{std::move(pane), "x", {"enter"}, std::nullopt},
                   std::nullopt};
}

} // namespace tolvan::testing
