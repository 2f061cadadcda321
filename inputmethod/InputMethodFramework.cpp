/*
 * Keeps the first outcome a switch is given and announces it once; later calls change nothing.
 */
#include "inputmethod/InputMethodFramework.h"

InputMethodSwitch::InputMethodSwitch(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name))
{
}

InputMethodSwitch::~InputMethodSwitch() = default;

void InputMethodSwitch::finish(Outcome outcome)
{
    if (outcome_)
        return;
    outcome_ = outcome;
    Q_EMIT finished(outcome);
}
