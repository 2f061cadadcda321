#pragma once

#include <QObject>
#include <QTimer>

// Holds a switch to an engine that a lone modifier's release would toggle.
// A freshly made ibus-table engine takes such a release for its toggle, as
// it has seen no key before it: the release of the Shift of a Shift+Tab that
// moved the focus would turn it to plain letters. The gate opens once the
// modifiers are released, to the window or elsewhere.
//
// The keys that reach the window have been through the daemon's engine
// already, and no signal tells of them: an event filter on the application
// sees their modifiers.
class IBusShiftGate final : public QObject {
    Q_OBJECT

public:
    IBusShiftGate();
    ~IBusShiftGate() override;

    // Whether a modifier that the engine would take is held now.
    bool closed() const;
    // Waits until the modifiers are released, then says opened(); a wait
    // under way goes on.
    void hold();
    // Stops the wait, saying nothing.
    void stop();
    bool holds() const { return poll_.isActive(); }

Q_SIGNALS:
    void opened();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void poll();
    void open();

    QTimer poll_;
    int releasedPolls_ = 0;
    // The modifiers of the last key that reached the window.
    Qt::KeyboardModifiers delivered_;
};
