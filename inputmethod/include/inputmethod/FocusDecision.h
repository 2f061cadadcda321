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

// How the focus came to the control it is in now. A window that loses the
// keyboard moves no focus within itself: it asks for nothing.
enum class FocusChange {
    // From one control of the window to another.
    WithinWindow,
    // The window got the keyboard, at start-up or back from another window
    // or program, and its focus control got the focus again. What the
    // framework has on may have changed meanwhile: a framework puts back
    // what the user had on as the window loses the keyboard.
    WindowActivated,
    // The window got the keyboard from another of the program's windows,
    // under a framework with one input method for the whole session: the
    // other window puts nothing back, and what it asked for last may be
    // on, whatever its focus control prefers now (a switch cut short as it
    // lost the keyboard never came).
    FromAnotherWindow,
};

enum class InputMethodRequest {
    Nothing,
    Preferred,
    PlainLayout,
};

// What to ask the framework for as the focus comes to a control with the
// preference `entered`, `enabled` telling whether the framework has that
// input method enabled. `left` is the preference of the control the focus
// left; for a window that got the keyboard, of the one that had the focus
// as it lost it (empty at start-up), or of the control of another of the
// program's windows that the focus came from.
//
//   left     entered  change           enabled  request
//   ""       嘸蝦米   WithinWindow     yes      Preferred
//   ""       嘸蝦米   WithinWindow     no       PlainLayout
//   嘸蝦米   嘸蝦米   WithinWindow     any      Nothing (no switch away and back)
//   嘸蝦米   ""       WithinWindow     any      PlainLayout
//   ""       ""       any              any      Nothing (the user's own choice stays)
//   嘸蝦米   嘸蝦米   WindowActivated  yes      Preferred (asked again)
//   嘸蝦米   ""       WindowActivated  any      PlainLayout
//   any      ""       FromAnotherWindow any     PlainLayout
//   any      嘸蝦米   FromAnotherWindow yes     Preferred
InputMethodRequest decideInputMethod(const QString& left, const QString& entered,
                                     FocusChange change, bool enabled);
