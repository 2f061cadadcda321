#pragma once

#include <QString>

class QWidget;

// A field asks for an input method by name through its "imeName" property,
// stored with the layout (Unit1.ui). While such a field has the focus, the
// desktop's input-method framework is switched to that input method where the
// user has it enabled, and to the plain keyboard layout otherwise; when the
// focus leaves for a field or control without one, back to the plain layout.

// The preferred input method of a widget; empty for none (and for no widget).
QString preferredInputMethod(const QWidget* widget);

// Why the focus moved.
enum class FocusChange {
    // From one control of the window to another, or into the window as it
    // is activated again.
    WithinWindow,
    // The window lost the keyboard to another window or program. The
    // framework's calls act on the input context that it saw focused last,
    // which is then the other program's: nothing may be asked for.
    WindowDeactivated,
    // The first focus the window gives to a control once it is shown.
    StartUp,
};

// What the running framework offers for the preference of the control that
// takes the focus.
enum class FrameworkOffer {
    // No framework runs, or it does not answer.
    NoFramework,
    // A framework runs, without the preferred input method enabled (or the
    // control has no preference).
    PlainLayoutOnly,
    // The preferred input method is installed and enabled.
    PreferredEnabled,
};

enum class InputMethodRequest {
    Nothing,
    Preferred,
    PlainLayout,
};

// What to ask the framework for as the focus moves from a control with the
// preference `left` to one with `entered` (empty strings for none).
//
//   left     entered  change             offer             request
//   ""       嘸蝦米   WithinWindow       PreferredEnabled  Preferred
//   ""       嘸蝦米   WithinWindow       PlainLayoutOnly   PlainLayout
//   嘸蝦米   嘸蝦米   WithinWindow       any               Nothing (no switch away and back)
//   嘸蝦米   ""       WithinWindow       any framework     PlainLayout
//   ""       ""       any                any               Nothing
//   any      any      WindowDeactivated  any               Nothing
//   any      any      any                NoFramework       Nothing
InputMethodRequest decideInputMethod(const QString& left, const QString& entered,
                                     FocusChange change, FrameworkOffer offer);

