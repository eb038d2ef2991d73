#pragma once
// A window for one conversation content view (a diff, an artifact card) under the offscreen
// platform, in a theme of the app's catalogue, with the QML it is given placed over the theme's
// background; clicks and pictures as in the main window's tests.

#ifdef TOLVAN_WITH_APP

#include <QColor>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <string>

namespace contentsview {

/// Writes `bytes` as the file `name` in `folder`; its path.
std::string writeFile(const std::string& folder, const std::string& name, const std::string& bytes);
/// Writes a picture of that size in one colour, crossed by a white line at half its height, as
/// the file `name` (its format by the name) in `folder`; its path.
std::string writePicture(const std::string& folder, const std::string& name, int width, int height,
                         QColor colour);

class ContentsWindow {
public:
    /// `body` is QML placed in the window, with `theme` in scope; `imports` its extra imports.
    ContentsWindow(int width, int height, const std::string& palette, const std::string& imports,
                   const std::string& body);
    ~ContentsWindow();
    bool ok() const { return window_ != nullptr; }
    QQuickItem* item(const std::string& name) const;
    /// Whether a visible item shows text containing `text`.
    bool visibleText(const std::string& text) const;
    void click(QQuickItem* item);
    void settle(double seconds = 0.05);
    bool settleUntil(const std::function<bool()>& condition, double timeout);
    /// Writes the window's picture under the build folder.
    void picture(const std::string& name);
    QQuickWindow* window() const { return window_; }
    QString errors() const { return errors_; }

private:
    // Made once the application is: an engine needs one.
    std::unique_ptr<QQmlEngine> engine_;
    QQuickWindow* window_ = nullptr;
    std::unique_ptr<QObject> root_;
    QString errors_;
};

} // namespace contentsview

#endif
