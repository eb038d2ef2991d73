#pragma once
// The colours of the app's standard controls (buttons, fields, switches, menus) drawn from a
// theme. The controls' own style draws with the platform's light palette otherwise, which left
// light labels on light faces in dark themes: every label here is made readable against the face
// it sits on, whatever colours the theme or the user's overrides bring.

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

struct TolvanConfig;

/// The theme colours the controls are drawn from, each "#rrggbb".
struct ControlThemeColours {
    std::string background;
    std::string text;
    std::string secondary;
    std::string accent;

    /// The configured theme's colours with the user's background and accent colours, when set,
    /// in place of the theme's.
    static ControlThemeColours of(const TolvanConfig& config);
};

/// One colour role of the controls' palette for enabled and for disabled controls.
struct ControlRole {
    std::string enabled;
    std::string disabled;
    bool operator==(const ControlRole&) const = default;
};

/// The controls' palette: each colour "#rrggbb". A label role's colour meets WCAG AA (4.5:1)
/// against the face it is drawn on while enabled, and is clearly dimmer when disabled.
struct ControlPalette {
    ControlRole window;          ///< popups', menus' and panes' ground
    ControlRole windowText;      ///< labels on `window` (and flat buttons)
    ControlRole button;          ///< a button's, combo box's or tab's face
    ControlRole buttonText;      ///< the label on `button`
    ControlRole base;            ///< a text field's face
    ControlRole text;            ///< typed text on `base`
    ControlRole placeholderText; ///< a field's placeholder on `base`
    ControlRole highlight;       ///< selection, a switch that is on, the focus frame
    ControlRole highlightedText; ///< a label on `highlight`
    ControlRole mid;             ///< borders and a switch that is off
    ControlRole light;           ///< the bevel's light edge
    ControlRole dark;            ///< the bevel's dark edge and frames
    ControlRole toolTipBase;     ///< a tool tip's face
    ControlRole toolTipText;     ///< a tool tip's label
    /// A link in text: the accent, made to stand 4.5:1 off the window's ground, its panes and
    /// the grey veils messages and strips lie on.
    ControlRole link;
    /// A small label in text's second colour (a question's header): the theme's secondary,
    /// made to stand 4.5:1 off the same grounds as a link.
    ControlRole note;
    bool operator==(const ControlPalette&) const = default;

    /// The palette for these theme colours. A colour that is not "#rrggbb" counts as black.
    static ControlPalette of(const ControlThemeColours& theme);
    /// The grounds a link of these theme colours is drawn on: the window's ground, a pane's
    /// face and the grey veils (12% and 18%) of message previews and link chips.
    static std::vector<std::string> linkGrounds(const ControlThemeColours& theme);
    /// The grounds a label of the window is drawn on: the link's grounds, a selected row or
    /// reply bubble tinted with the accent (30% of it over the ground) and a reply bubble under
    /// the pointer (30% grey).
    static std::vector<std::string> labelGrounds(const ControlThemeColours& theme);
};

namespace ControlColour {

/// The WCAG contrast ratio of two "#rrggbb" colours, from 1 (equal) to 21 (black on white).
double contrast(std::string_view first, std::string_view second);

/// `from` moved by `amount` (0 to 1) toward `to`, as "#rrggbb".
std::string mix(std::string_view from, std::string_view to, double amount);

/// The least change of `colour` toward black or white (whichever contrasts more with `ground`)
/// that reaches `ratio` against `ground`; `colour` itself when it already does. Any ratio up to
/// 4.58 is reachable on every ground.
std::string readable(std::string_view colour, std::string_view ground, double ratio);

/// The least labels of the window stand off what they are drawn on (WCAG's figure for large or
/// bold text and for the marks beside a label).
inline constexpr double labelRatio = 3.0;

/// A theme's colour as a label takes it (its secondary and faint greys, its status and tone
/// colours): moved the least that stands it `labelRatio` off every one of the label grounds.
/// Several themes' faint greys and light themes' status colours were made for the window's
/// ground alone, and some fell under 2:1 on a strip or a bubble.
std::string label(std::string_view colour, const ControlThemeColours& theme);

} // namespace ControlColour

} // namespace tolvan
