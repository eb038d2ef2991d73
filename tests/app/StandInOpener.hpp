#pragma once
// The desktop's opener, xdg-open, stood in for by a script, so that a test can give the window a
// desktop with a browser or without one.

#include <QByteArray>
#include <QtGlobal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace windowtest {

/// xdg-open as a script in `folder` found first on PATH while it lives: it writes the address it
/// was given to `folder`/opened and exits with `code` (3: xdg-open's "no method available", a
/// desktop without a browser).
struct StandInOpener {
    StandInOpener(const std::string& folder, int code) : folder(folder) {
        std::filesystem::create_directories(folder + "/bin");
        const std::string script = folder + "/bin/xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << folder << "/opened'\nexit "
                              << code << "\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        was = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(folder + "/bin:") + was);
    }
    ~StandInOpener() { qputenv("PATH", was); }
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;
    std::string opened() const {
        std::ifstream in(folder + "/opened");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string folder;
    QByteArray was;
};

} // namespace windowtest
