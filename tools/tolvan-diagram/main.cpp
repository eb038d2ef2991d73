#include "DiagramCli.hpp"

#include <iostream>

#ifdef TOLVAN_DIAGRAM_NATIVE
#include "PngEncoder.hpp"
#include "mermaid/native/ImageRenderer.hpp"

#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace {

/// The native renderer needs a GUI application for its fonts; it starts only for --png, without
/// a display unless the caller chose a platform.
tolvan_diagram::PngRenderer nativePng(std::unique_ptr<QGuiApplication>& app, int& argc,
                                      char** argv) {
    return
        [&app, &argc, argv](std::string_view source, double scale) -> std::optional<std::string> {
            if (!app) {
                if (!std::getenv("QT_QPA_PLATFORM"))
                    setenv("QT_QPA_PLATFORM", "offscreen", 1);
                // fontconfig reads its configuration (7 ms, a seventh of a small diagram's run)
                // while Qt loads its platform: Qt's font database asks fontconfig nothing before
                // the first label is measured, and fontconfig's start-up is safe on any thread.
                std::thread fonts([] { FcInit(); });
                app = std::make_unique<QGuiApplication>(argc, argv);
                fonts.join();
            }
            const mermaid::native::MermaidImageRenderer renderer(
                mermaid::native::DiagramTheme::defaultTheme(), mermaid::LayoutConfig{});
            const std::optional<QImage> image = renderer.renderImage(source, scale);
            if (!image)
                return std::nullopt;
            std::string png = tolvan_diagram::encodePng(*image);
            if (png.empty())
                return std::nullopt;
            return png;
        };
}

} // namespace
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::ios::sync_with_stdio(false);
#ifdef TOLVAN_DIAGRAM_NATIVE
    int appArgc = argc > 0 ? 1 : 0;
    std::unique_ptr<QGuiApplication> app; // ends before the static objects do
    const int status =
        tolvan_diagram::run(args, std::cin, std::cout, std::cerr, nativePng(app, appArgc, argv));
#else
    const int status = tolvan_diagram::run(args, std::cin, std::cout, std::cerr);
#endif
    std::cout.flush();
    const int result =
        std::cout.fail() && status == tolvan_diagram::exitOk ? tolvan_diagram::exitFailed : status;
#if defined(TOLVAN_DIAGRAM_NATIVE) && !defined(TOLVAN_DIAGRAM_FULL_EXIT)
    if (app) {
        // The picture is written and nothing is left to save: taking down Qt's platform, its
        // font database and fontconfig's caches piece by piece cost 3 to 5 ms of a small
        // diagram's 50, for memory the process's end returns anyway. (The sanitizer builds
        // end in full: their leak check runs then.)
        std::cerr.flush();
        std::_Exit(result);
    }
#endif
    return result;
}
