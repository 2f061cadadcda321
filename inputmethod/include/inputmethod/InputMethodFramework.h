#pragma once

#include <QObject>
#include <QString>

#include <functional>

// One input-method framework, reached without blocking: every call is
// asynchronous, and what it reports comes back through signals.
class InputMethodFramework : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether a request is still the question: the newest one, made while
    // the window still has the keyboard. Every continuation of a request's
    // asynchronous calls asks it before it goes on, and one that is no
    // longer wanted does nothing more, so that a late answer never acts on
    // another program or undoes a newer request.
    using StillWanted = std::function<bool()>;

    // Whether the framework runs and has said what it offers.
    virtual bool isReady() const = 0;
    // Whether an input method of this name is installed and enabled.
    virtual bool hasEnabled(const QString& name) const = 0;
    // Whether a call acts on the input context focused last, so that a
    // switch must wait until the window's own context exists.
    virtual bool actsOnFocusedContext() const = 0;

    // Each switch ends by reporting through current() which input method
    // the framework has on afterwards.
    virtual void switchTo(const QString& name, const StillWanted& stillWanted) = 0;
    virtual void switchToPlainLayout(const StillWanted& stillWanted) = 0;
    // Whether `current` is what switchTo(name), or with an empty name
    // switchToPlainLayout(), asked for.
    virtual bool isSwitchedTo(const QString& current, const QString& name) const = 0;

    // The window got the keyboard from another window or program, or lost
    // it to one. A framework notes here what the user had on, and puts back
    // as the window loses the keyboard what its switches changed beyond the
    // window's own input context.
    virtual void windowActivated() {}
    virtual void windowDeactivated() {}

    // The program ends: what the switches changed in the user's session or
    // configuration goes back now, waiting a bounded time for the answer.
    virtual void restoreBeforeExit() {}

Q_SIGNALS:
    // The framework started, stopped or changed what it offers.
    void offerChanged();
    void current(const QString& inputMethod);
};
