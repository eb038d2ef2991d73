// The rig's guard against QML warnings: what it collects from QML a test loads (the faults that
// fail a test) and what it lets pass (debug lines, other libraries' warnings, Qt's own files), and
// the failure it adds, at the QML file and line.

#ifdef TOLVAN_WITH_APP

#include "app/QmlWarnings.hpp"
#include "app/WindowRig.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace qmlwarningstest {

using qmlwarnings::QmlWarning;

/// Makes an object of `qml` as if it were the file at `url`; the warnings this printed.
std::vector<QmlWarning> warningsOf(const QByteArray& qml, const QString& url) {
    windowtest::window_rig::ensureApplication();
    qmlwarnings::take();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(url));
    std::unique_ptr<QObject> made(component.create());
    EXPECT_TRUE(made) << component.errorString().toStdString();
    QCoreApplication::processEvents();
    made.reset();
    return qmlwarnings::take();
}

TEST(QmlWarnings, TheAppsScriptErrorsLoopsAndUnsetRequiredPropertiesAreCollectedAtTheirLine) {
    struct Case {
        const char* what;
        const char* qml;
        const char* says;
        int line;
    };
    const Case cases[] = {
        {"a type error",
         "import QtQuick\nItem {\n    property var none: null\n"
         "    width: none.width\n}\n",
         "TypeError", 4},
        {"a reference error", "import QtQuick\nItem {\n    width: nowhere\n}\n", "ReferenceError",
         3},
        {"a binding loop", "import QtQuick\nItem {\n    width: height\n    height: width + 1\n}\n",
         "Binding loop detected", 3},
        {"an unset required property",
         "import QtQuick\nItem {\n    Loader {\n        sourceComponent: Component {\n"
         "            Item { required property string name }\n        }\n    }\n}\n",
         "Required property name was not initialized", 5},
        {"a script's own warning",
         "import QtQuick\nItem {\n    Component.onCompleted: "
         "console.warn(\"careful\")\n}\n",
         "careful", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<QmlWarning> found = warningsOf(c.qml, "qrc:/Tolvan/Probe/Probe.qml");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].file, "qrc:/Tolvan/Probe/Probe.qml");
        EXPECT_EQ(found[0].line, c.line);
        EXPECT_NE(found[0].text.find(c.says), std::string::npos) << found[0].text;
    }
}

TEST(QmlWarnings, DebugLinesOtherLibrariesAndQtsOwnFilesPassButAComponentNotMadeFails) {
    windowtest::window_rig::ensureApplication();
    EXPECT_TRUE(warningsOf("import QtQuick\nItem { Component.onCompleted: console.log(\"hi\") }\n",
                           "qrc:/Tolvan/Probe/Probe.qml")
                    .empty());
    EXPECT_TRUE(warningsOf("import QtQuick\nItem { width: nowhere }\n",
                           "qrc:/qt-project.org/imports/Probe.qml")
                    .empty());
    qmlwarnings::take();
    qWarning("a library's warning that names no QML file");
    EXPECT_TRUE(qmlwarnings::take().empty());
    // A component a view could not make names no file either, but is always the app's.
    qWarning("QQmlComponent: Component is not ready");
    EXPECT_EQ(qmlwarnings::take().size(), 1u);
    // A warning written through a plain qWarning names its file at the start of its text.
    qWarning("qrc:/Tolvan/Probe/Probe.qml:7:3: QML Item: Binding loop detected for property");
    std::vector<QmlWarning> found = qmlwarnings::take();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, "qrc:/Tolvan/Probe/Probe.qml");
    EXPECT_EQ(found[0].line, 7);
}

TEST(QmlWarnings, EachWarningFailsTheRunningTestNamingItsText) {
    EXPECT_NONFATAL_FAILURE(qmlwarnings::fail({{"qrc:/Tolvan/Main.qml", 12,
                                                "TypeError: Cannot read property 'x' of null"}},
                                              "during the test"),
                            "TypeError: Cannot read property 'x' of null");
    EXPECT_NONFATAL_FAILURE(
        qmlwarnings::fail({{"", 0, "QQuickWindow: possible QQuickItem::polish() loop"}},
                          "during the test"),
        "polish() loop");
}

} // namespace qmlwarningstest

#endif
