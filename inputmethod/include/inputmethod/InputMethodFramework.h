#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// One switch asked of a framework: an input method by name, or the plain
// layout for an empty name. It owns what the framework has in flight for it
// (the pending calls and what runs as they are answered), and reports one
// outcome, once. Deleting it cancels it: nothing of it runs afterwards, so
// that a late answer neither acts on another program nor undoes a newer
// switch.
class InputMethodSwitch : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        // The framework has the input method, or the plain layout, on, or
        // had it on until the user chose another one by hand since.
        Switched,
        // It cannot take the switch now: it does not run, nor offer the
        // input method, or Qt's context does not reach it.
        NotPossible,
        // It was asked and answered with an error, or with another input
        // method on.
        Failed,
    };
    Q_ENUM(Outcome)

    explicit InputMethodSwitch(QString name, QObject* parent = nullptr);
    ~InputMethodSwitch() override;

    // What was asked: the input method's name, empty for the plain layout.
    const QString& name() const { return name_; }
    // The outcome once reported, nothing before.
    std::optional<Outcome> outcome() const { return outcome_; }

    // Reports the outcome; only the first report counts. A framework may
    // report before its switchTo() returns, so a caller reads outcome()
    // first and connects to finished() for a later one.
    void finish(Outcome outcome);

Q_SIGNALS:
    void finished(InputMethodSwitch::Outcome outcome);

private:
    const QString name_;
    std::optional<Outcome> outcome_;
};

// How long the program's end waits, all in all, for a framework to take
// back what the program's switches changed.
inline constexpr std::chrono::milliseconds ExitDeadline{500};

// One input-method framework, reached without blocking except at the end:
// every call is asynchronous, and what a switch comes to is reported by its
// request.
class InputMethodFramework : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Whether a call acts on the input context focused last, so that a
    // switch must wait until the window's own context exists. It may change
    // with the framework that runs.
    virtual bool actsOnFocusedContext() const { return false; }
    // Whether the field that has the focus takes its keys past the
    // framework while a switch to the plain layout is on its way, with its
    // input method off meanwhile: where the framework would hand them
    // meanwhile to the input method the switch replaces, which drops what
    // it composed of them as the switch lands, and where turning a field's
    // input method off tells the framework nothing.
    virtual bool plainKeysPassWhileSwitching() const { return false; }
    // Whether the framework runs and has said what it offers; offerChanged()
    // says when that, or the offer, changes.
    virtual bool isReady() const = 0;
    // Whether an input method of this name is installed and enabled.
    virtual bool hasEnabled(const QString& name) const = 0;

    // Switches to the input method `name`, or to the plain layout for an
    // empty name. Never null.
    virtual std::unique_ptr<InputMethodSwitch> switchTo(const QString& name) = 0;

    // The window got the keyboard from another window or program, or lost
    // it to one. A framework notes here what the user had on, and puts back
    // as the window loses the keyboard what its switches changed beyond the
    // window's own input context.
    virtual void windowActivated() {}
    virtual void windowDeactivated() {}

    // The program ends: what the switches changed in the user's session or
    // configuration goes back now, every wait for an answer ending by
    // `deadline`. Nothing blocks after it.
    virtual void restoreBeforeExit(QDeadlineTimer deadline) { Q_UNUSED(deadline); }

Q_SIGNALS:
    // The framework started, stopped or changed what it offers.
    void offerChanged();
};
