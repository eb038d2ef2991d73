#pragma once
// The app's texts as Qt strings: the view-models hand UTF-8 strings of the fleet to the views.

#include <QString>
#include <QVariant>

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::QtText {

inline QString text(const std::string& s) {
    return QString::fromStdString(s);
}

inline QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

/// The text, or an empty string for nothing.
inline QVariant optionalText(const std::optional<std::string>& s) {
    return s ? QVariant(text(*s)) : QVariant(QString());
}

} // namespace tolvan::QtText
