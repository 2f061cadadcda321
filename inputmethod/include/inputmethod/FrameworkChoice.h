#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "inputmethod/InputMethodFramework.h"

enum class FrameworkKind {
    Fcitx5,
    IBus,
};

// The frameworks that the toolkit's input context may talk to on this
// platform (QGuiApplication::platformName()) with this QT_IM_MODULE, in the
// order in which the first that runs is taken; empty where none can be
// reached from the program's own input context.
//
//   platform   QT_IM_MODULE        frameworks
//   xcb        fcitx, fcitx5       Fcitx 5
//   xcb        ibus                IBus, then Fcitx 5 (its IBus front end)
//   xcb        "" or another       none: Qt's context talks to no framework
//   wayland    fcitx, fcitx5, ibus as on xcb
//   wayland    "" or another       Fcitx 5, then IBus (the compositor's
//                                  text input may carry either)
//   offscreen, minimal, ...        none
std::vector<FrameworkKind> chooseFrameworks(const QString& platform, const QString& imModule);

// The frameworks of the kinds given, the first that runs taken; nothing for
// none. IBus among them types through Qt's own IBus input context.
std::unique_ptr<InputMethodFramework> makeFramework(const std::vector<FrameworkKind>& kinds);

// The framework of this session, as chooseFrameworks() picks it for the
// running application and the environment; nothing where it picks none.
// IBus picked for QT_IM_MODULE=ibus types through Qt's IBus context, IBus
// picked on Wayland without it through the compositor.
std::unique_ptr<InputMethodFramework> frameworkOfThisSession();
