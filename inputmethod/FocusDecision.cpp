/*
 * Turns the names of the input methods left and entered into the request that a focus change
 * needs.
 */
#include "inputmethod/FocusDecision.h"

#include <QVariant>
#include <QWidget>

QString preferredInputMethod(const QWidget* widget)
{
    return widget ? widget->property("imeName").toString() : QString();
}

InputMethodRequest decideInputMethod(const QString& left, const QString& entered,
                                     FocusChange change, bool enabled)
{
    if (entered.isEmpty())
        return left.isEmpty() && change != FocusChange::FromAnotherWindow
                   ? InputMethodRequest::Nothing
                   : InputMethodRequest::PlainLayout;
    // Equal names need nothing only within one window; "a" to "a" on another change still gives
    // Preferred where enabled.
    if (entered == left && change == FocusChange::WithinWindow)
        return InputMethodRequest::Nothing;
    return enabled ? InputMethodRequest::Preferred : InputMethodRequest::PlainLayout;
}
