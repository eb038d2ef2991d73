#ifdef TOLVAN_WITH_APP

#include "app/QmlWarnings.hpp"

#include <gtest/gtest.h>

#include <QMessageLogContext>

#include <mutex>
#include <utility>

namespace qmlwarnings {

namespace {

/// Warnings of Qt's own that name an app's file but that the app cannot avoid, each with why.
struct Allowed {
    const char* needle;
    const char* reason;
};
const std::vector<Allowed>& allowed() {
    static const std::vector<Allowed> list = {};
    return list;
}

/// Whether an address or path is one of the app's QML files or a test's: the app's views are
/// resources under qrc:/, tests load theirs from the source tree or from data under a qrc:/ or
/// file: address of their own. Qt's own modules live under the system's folders.
bool ours(const QString& file) {
    if (file.startsWith("qrc:/qt-project.org/") || file.contains("/usr/"))
        return false;
    return file.startsWith("qrc:/") || file.contains("/src/app/") || file.contains("/tests/");
}

/// The file and line a message begins with ("qrc:/Tolvan/Main.qml:12:5: ..."), when it does.
std::optional<std::pair<QString, int>> leadingPlace(const QString& text) {
    const qsizetype end = text.indexOf(".qml:");
    if (end < 0)
        return std::nullopt;
    const QString file = text.left(end + 4);
    if (file.contains(' '))
        return std::nullopt;
    qsizetype digits = end + 5;
    while (digits < text.size() && text[digits].isDigit())
        ++digits;
    return std::pair{file, text.mid(end + 5, digits - end - 5).toInt()};
}

struct Collection {
    std::mutex mutex;
    // guarded by mutex
    std::vector<QmlWarning> warnings;
    QtMessageHandler next = nullptr;
};

Collection& collection() {
    static Collection* shared = new Collection; // outlives every thread still printing at exit
    return *shared;
}

void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (std::optional<QmlWarning> warning = appWarning(type, context.file, context.line, text)) {
        std::lock_guard lock(collection().mutex);
        collection().warnings.push_back(std::move(*warning));
    }
    if (collection().next)
        collection().next(type, context, text);
}

/// Fails the running test with what its QML printed; what was printed between two tests fails
/// the one that follows, named as such.
class Listener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo&) override {
        std::vector<QmlWarning> before = take();
        if (!before.empty())
            fail(before, "between tests, after " + last_);
    }
    void OnTestEnd(const testing::TestInfo& info) override {
        fail(take(), "during the test");
        last_ = std::string(info.test_suite_name()) + "." + info.name();
    }

private:
    std::string last_ = "the start";
};

/// Installed as the program starts, before any application exists: the first warning of the
/// first test is heard. The listener is added behind the result printer; a test's end reaches
/// the listeners last to first, so the printer hears the failures added here.
struct Installed {
    Installed() {
        collection().next = qInstallMessageHandler(handle);
        testing::UnitTest::GetInstance()->listeners().Append(new Listener);
    }
};
const Installed installed;

} // namespace

std::optional<QmlWarning> appWarning(QtMsgType type, const char* file, int line,
                                     const QString& text) {
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg)
        return std::nullopt;
    QmlWarning warning{file ? file : "", line, text.toStdString()};
    QString place = QString::fromStdString(warning.file);
    if (!place.endsWith(".qml")) {
        // A message Qt wrote through a plain warning names its file in its text, if anywhere.
        if (std::optional<std::pair<QString, int>> leading = leadingPlace(text)) {
            place = leading->first;
            warning.file = place.toStdString();
            warning.line = leading->second;
        } else {
            place.clear();
            warning.file.clear();
            warning.line = 0;
        }
    }
    // A polish loop is the window's: every window of this program is the app's. So is a
    // component a view could not make (a delegate bound to a place it is not made in): Qt names
    // no file for either, and the view shows nothing where the component's item belonged.
    const bool polishLoop = text.contains("polish() loop") || text.contains("Polish loop");
    const bool unmade = text.contains("QQmlComponent: Component is not ready");
    if (!polishLoop && !unmade && (place.isEmpty() || !ours(place)))
        return std::nullopt;
    for (const Allowed& entry : allowed())
        if (text.contains(QLatin1String(entry.needle)))
            return std::nullopt;
    return warning;
}

std::vector<QmlWarning> take() {
    std::lock_guard lock(collection().mutex);
    return std::exchange(collection().warnings, {});
}

void fail(const std::vector<QmlWarning>& warnings, std::string_view when) {
    for (const QmlWarning& warning : warnings) {
        const std::string file = warning.file.empty() ? "(no QML file named)" : warning.file;
        ADD_FAILURE_AT(file.c_str(), warning.line)
            << "QML warning printed " << when << ": " << warning.text;
    }
}

} // namespace qmlwarnings

#endif
