#pragma once

#include <QGuiApplication>
#include <QtTest>

// Only the compositor activates a window on Wayland, and the headless one
// that the tests run under has no seat to give the keyboard focus to it; a
// test that needs the focus skips there.
#define SKIP_WITHOUT_KEYBOARD_FOCUS()                                                \
    do {                                                                             \
        if (QGuiApplication::platformName() == QLatin1String("wayland"))             \
            QSKIP(                                                                   \
                "Only the compositor activates a window on Wayland, and a headless " \
                "one has no seat to give the keyboard focus to it.");                \
    } while (false)
