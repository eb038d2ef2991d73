/*
 * Turns the configured theme into a flat map of colour names for QML and selects the controls'
 * style. The palette is worked out anew on each map() call, so a window has to ask again after the
 * theme changes.
 */
#include "app/settings/ui/ControlStyle.hpp"

#include "core/config/TolvanConfig.hpp"

#include <QQuickStyle>

#include <utility>
#include <vector>

namespace tolvan::ControlStyle {

void use() {
    QQuickStyle::setStyle(name);
}

QVariantMap map(const TolvanConfig& config) {
    // Pairs each key QML reads with the palette member behind it. A role missing here never
    // reaches the windows, and renaming a key breaks the bindings that read it.
    static const std::vector<std::pair<const char*, ControlRole ControlPalette::*>> roles{
        {"window", &ControlPalette::window},
        {"windowText", &ControlPalette::windowText},
        {"button", &ControlPalette::button},
        {"buttonText", &ControlPalette::buttonText},
        {"base", &ControlPalette::base},
        {"text", &ControlPalette::text},
        {"placeholderText", &ControlPalette::placeholderText},
        {"highlight", &ControlPalette::highlight},
        {"highlightedText", &ControlPalette::highlightedText},
        {"mid", &ControlPalette::mid},
        {"light", &ControlPalette::light},
        {"dark", &ControlPalette::dark},
        {"toolTipBase", &ControlPalette::toolTipBase},
        {"toolTipText", &ControlPalette::toolTipText},
        {"link", &ControlPalette::link},
        {"note", &ControlPalette::note},
    };
    const ControlPalette palette = ControlPalette::of(ControlThemeColours::of(config));
    QVariantMap out;
    for (const auto& [role, member] : roles) {
        const ControlRole& colours = palette.*member;
        out.insert(role, QString::fromStdString(colours.enabled));
        // One role gives two entries: "mid" holds the enabled colour and "midDisabled" the
        // disabled one.
        out.insert(QString(role) + "Disabled", QString::fromStdString(colours.disabled));
    }
    return out;
}

} // namespace tolvan::ControlStyle
