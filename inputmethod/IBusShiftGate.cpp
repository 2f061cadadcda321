#include "inputmethod/IBusShiftGate.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>

namespace {

// How often a held switch looks whether the modifiers are still held.
constexpr int ModifierPollMs = 50;
// The modifiers that ibus-table takes, pressed and released alone, for a
// command (left Shift toggles its input mode by default).
constexpr Qt::KeyboardModifiers LoneModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

}  // namespace

IBusShiftGate::IBusShiftGate()
{
    poll_.setInterval(ModifierPollMs);
    connect(&poll_, &QTimer::timeout, this, &IBusShiftGate::poll);
    QCoreApplication::instance()->installEventFilter(this);
}

IBusShiftGate::~IBusShiftGate() = default;

bool IBusShiftGate::closed() const
{
    return ((QGuiApplication::queryKeyboardModifiers() | delivered_) & LoneModifiers) != 0;
}

void IBusShiftGate::hold()
{
    if (holds())
        return;
    releasedPolls_ = 0;
    poll_.start();
}

void IBusShiftGate::stop()
{
    poll_.stop();
}

bool IBusShiftGate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        delivered_ = static_cast<QKeyEvent*>(event)->modifiers() & LoneModifiers;
        if (holds() && event->type() == QEvent::KeyRelease && !closed())
            open();
    }
    return QObject::eventFilter(watched, event);
}

void IBusShiftGate::poll()
{
    if (QGuiApplication::queryKeyboardModifiers() & LoneModifiers) {
        releasedPolls_ = 0;
        return;
    }
    // Released, but not to the window: the release may still be on its way
    // through the daemon, or went to another program.
    if (++releasedPolls_ >= 2) {
        delivered_ = {};
        open();
    }
}

void IBusShiftGate::open()
{
    stop();
    Q_EMIT opened();
}
