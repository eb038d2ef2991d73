/*
 * Gives the native renderer's tests their surroundings, their input and a way to measure output.
 * ensureGuiApp has to run before anything that needs Qt's fonts, because it sets the environment
 * that Qt reads at start-up. Diagram sources come either from a fixed table or from a generator
 * that scales with a node count. A finished picture goes through pixelStats, which reduces it to
 * shares, means and a box that a test can compare with bounds. Files land either in a lasting
 * pictures folder or in a scratch folder that goes away at exit.
 */
#include "mermaid/native/NativeTestSupport.hpp"

#include <QGuiApplication>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// Fontconfig keeps the font sets Qt's font database asks for until the process ends; they are not
// this program's leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace native_test {

void ensureGuiApp() {
    // An application that already exists is kept, and the environment is then left untouched.
    if (QGuiApplication::instance())
        return;
    static const std::string runtime = testing::TempDir() + "/native-diagram-runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Qt picks its platform plugin while the application is constructed, so both variables must be
    // set before that.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QGuiApplication keeps references to argc and argv for its whole life, so they are static
    // rather than locals.
    static int argc = 1;
    static char name[] = "mermaid_native_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives for the whole run, as the fonts' cache does
}

const std::vector<KindSample>& kindSamples() {
    static const std::vector<KindSample> samples = {
        {"flowchart",
         "graph TD\n  A[Start here] --> B{Is it ok?}\n  B -->|yes| C(Round)\n"
         "  B -->|no| D[(Database)]\n  subgraph S [Group one]\n    C --> E([Stadium])\n"
         "  end\n  D -.-> E\n  E ==> F((Circle))\n  F --> G{{Hexagon}}\n"
         "  G --> H[/Lean/]\n  H --> I[[Subroutine]]\n"},
        {"state", "stateDiagram-v2\n  [*] --> Idle\n  Idle --> Running : start\n"
                  "  state Running {\n    [*] --> Working\n    Working --> Paused : pause\n"
                  "    Paused --> Working : resume\n  }\n  Running --> [*] : stop\n"},
        {"sequence",
         "sequenceDiagram\n  actor U as User\n  participant A as App\n"
         "  participant S as Server\n  U->>A: open\n  activate A\n  A->>S: request data\n"
         "  loop every minute\n    S-->>A: update\n  end\n  alt ok\n    A->>U: show\n"
         "  else failed\n    A-xU: error\n  end\n  Note over A,S: cached\n"
         "  A->>A: tidy\n  deactivate A\n"},
        {"class",
         "classDiagram\n  class Animal {\n    <<interface>>\n    +String name\n    +int age\n"
         "    +makeSound() void\n    +count()$ int\n  }\n  class Dog {\n    -bool goodBoy\n"
         "    +fetch(ball) bool\n  }\n  class Shelter\n  Animal <|-- Dog\n"
         "  Shelter \"1\" o-- \"many\" Dog : houses\n  Dog ..> Animal : uses\n"},
        {"er",
         "erDiagram\n  CUSTOMER ||--o{ ORDER : places\n  ORDER ||--|{ LINE_ITEM : contains\n"
         "  CUSTOMER {\n    string name PK\n    string email UK\n  }\n  ORDER {\n"
         "    int id PK\n    int customer FK\n  }\n  PRODUCT |o..o{ LINE_ITEM : \"appears in\"\n"},
        {"xychart", "xychart-beta\n  title \"Sales\"\n  x-axis [jan, feb, mar, apr, may]\n"
                    "  y-axis \"Revenue\" 0 --> 100\n  bar [20, 45, 60, 30, 80]\n"
                    "  line [25, 40, 70, 35, 75]\n"},
    };
    return samples;
}

std::string flowchartOfSize(int nodes) {
    std::string source = "graph TD\n";
    for (int i = 1; i < nodes; ++i) {
        // Node p gets the children 3p+1 to 3p+3: i = 5 gives parent 1 and the line "n1[Node 1] -->
        // n5[Node 5]". The parent's number is always below i, so the graph is connected. With
        // nodes at 1 or less the loop never runs and only the header is returned.
        const int parent = (i - 1) / 3; // a tree three wide, so the layers stay short
        source += "  n" + std::to_string(parent) + "[Node " + std::to_string(parent) + "] --> n" +
                  std::to_string(i) + "[Node " + std::to_string(i) + "]\n";
        // The first dotted edge is n14 to n9, so a chart of fewer than 15 nodes has none. The
        // target i - 5 has already been written by then.
        if (i % 7 == 0 && i > 8)
            source += "  n" + std::to_string(i) + " -.-> n" + std::to_string(i - 5) + "\n";
    }
    return source;
}

namespace {

// Straight-line distance in RGB, from 0 to about 442 (black to white); alpha plays no part.
double distance(QRgb a, const QColor& b) {
    const double dr = qRed(a) - b.red(), dg = qGreen(a) - b.green(), db = qBlue(a) - b.blue();
    return std::sqrt(dr * dr + dg * dg + db * db);
}

} // namespace

PixelStats pixelStats(const QImage& source, const QColor& background, const QColor& foreground) {
    // A pixel the drawing covers only in part (librsvg's last row and column when the size is
    // not whole) is seen as it would show over the background.
    QImage image(source.size(), QImage::Format_ARGB32);
    image.fill(background);
    {
        // An image with a pixel ratio of 2 would be painted at half its size. Resetting the ratio
        // on a copy maps pixels one to one and leaves the caller's image as it was.
        QImage plain = source;
        plain.setDevicePixelRatio(1);
        QPainter painter(&image);
        painter.drawImage(0, 0, plain);
    }
    PixelStats stats;
    stats.width = image.width();
    stats.height = image.height();
    long long ink = 0, dark = 0;
    double red = 0, green = 0, blue = 0;
    // The box starts inside out, so the first ink pixel sets all four sides, and right stays -1
    // when there is no ink.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            red += qRed(pixel), green += qGreen(pixel), blue += qBlue(pixel);
            // On white, a grey of 230 is about 43 away and is not ink, while a grey of 200 is
            // about 95 away and is.
            if (distance(pixel, background) > 60) {
                ++ink;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
            if (distance(pixel, foreground) < 60)
                ++dark;
        }
    }
    // The floor of 1 keeps an empty image from dividing by zero; its shares and means come out as
    // 0.
    const double all = std::max(1.0, double(image.width()) * image.height());
    stats.inkShare = double(ink) / all;
    stats.darkShare = double(dark) / all;
    stats.meanRed = red / all, stats.meanGreen = green / all, stats.meanBlue = blue / all;
    // Both corners belong to the box: left 10 and right 19 give a width of 10. Without ink the box
    // stays null.
    if (right >= 0)
        stats.inkBox = QRect(QPoint(left, top), QPoint(right, bottom));
    return stats;
}

std::string picturesDir() {
    const std::filesystem::path dir = std::filesystem::path(TOLVAN_BINARY_DIR) / "diagram-pictures";
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string scratchFile(const std::string& name) {
    struct Folder {
        std::string path = testing::TempDir() + "native-diagram-XXXXXX";
        Folder() {
            // mkdtemp overwrites the six X's in place, so path holds the folder's real name from
            // here on.
            if (!::mkdtemp(path.data()))
                throw std::runtime_error("cannot make a folder under " + testing::TempDir());
        }
        ~Folder() {
            // With an error code, a failed removal is ignored instead of throwing out of a
            // destructor, which would end the process.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    // Made on the first call and shared by later ones, so the same name gives the same path again.
    // If the constructor throws, the next call tries anew.
    static const Folder folder;
    return folder.path + "/" + name;
}

} // namespace native_test
