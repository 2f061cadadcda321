#pragma once

#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include <memory>
#include <optional>
#include <vector>

#include "inputmethod/InputMethodFramework.h"

enum class FrameworkKind {
    Fcitx5,
    IBus,
};

// The input context that Qt makes for the application's windows, the one its
// fields type through.
enum class InputContextKind {
    None,       // no context that types through a framework: none at all
                // (QT_IM_MODULE=none on xcb), or offscreen's and minimal's
    Compose,    // Qt's compose context: dead keys, no framework
    TextInput,  // Qt's Wayland text input: the compositor passes it on
    Fcitx5,     // Fcitx 5's Qt plugin, over D-Bus
    IBus,       // Qt's IBus plugin, over IBus's own bus
    Other,      // another plugin, which talks to neither framework
};

// What Qt's choice of input context depends on.
struct InputContextSituation {
    // The running Qt (QLibraryInfo::version()).
    QVersionNumber qt;
    // QGuiApplication::platformName(): xcb, wayland, wayland-egl, offscreen...
    QString platform;
    // The environment's QT_IM_MODULES and QT_IM_MODULE, "" where unset.
    QString imModules;
    QString imModule;
    // The keys of the input-context plugins whose context would be valid,
    // in lower case: "fcitx" and "fcitx5" where Fcitx 5's plugin loads (its
    // context is always valid), "ibus" where Qt's IBus plugin found a daemon
    // as the application started, "compose" and "xim" for Qt's own.
    QStringList usablePlugins;
    // Whether the compositor offers a text-input protocol that this Qt
    // speaks (Wayland only; qtSpeaksOfferedTextInput()).
    bool textInput = false;
};

// The input context that Qt makes, as its factory and platform decide at the
// releases read (6.4.2 and 6.8.2):
//
// - A module is named by QT_IM_MODULE; Qt 6.7 and later first read
//   QT_IM_MODULES, a ';'-separated list, and take QT_IM_MODULE only where it
//   names none. A name is a plugin key, in any case, with ":parameters"
//   after it ignored. Of the list the first usable one is taken.
// - On xcb, with no module named, the compose context; where none of those
//   named is usable, the compose context too, unless the name was "none".
// - On Wayland, the compositor's text input is taken where no module is
//   named or one is named "wayland" (in its list order on Qt 6.7 and later;
//   Qt 6.4 takes it for QT_IM_MODULE=wayland alone); a module named
//   otherwise is used without it. Where nothing named is usable, the
//   compose context. Qt 6.4 never reads QT_IM_MODULES.
//
//   Qt    platform QT_IM_MODULES  QT_IM_MODULE usable          context
//   6.8   wayland  wayland;fcitx  -            text input       text input
//   6.8   wayland  wayland;fcitx  -            (none offered)   Fcitx 5
//   6.8   wayland  -              fcitx        text input       Fcitx 5
//   6.8   wayland  -              -            text input       text input
//   6.8   xcb      wayland;fcitx  -            fcitx            Fcitx 5
//   6.4   xcb      wayland;fcitx  -            fcitx            compose
//   6.4   wayland  wayland;fcitx  -            text input       text input
//   6.8   xcb      ibus;fcitx     -            fcitx (no IBus)  Fcitx 5
//   any   xcb      -              fcitx        (no plugin)      compose
//   any   xcb      -              none         -                none
//   any   offscreen, minimal                                    none
InputContextKind chooseInputContext(const InputContextSituation& situation);

// The frameworks that a window's input context of this kind may talk to, in
// the order in which the first that runs is taken:
//
//   Fcitx 5      Fcitx 5
//   IBus         IBus, then Fcitx 5 (its IBus front end owns IBus's name)
//   text input   Fcitx 5, then IBus (the compositor may carry either)
//   the others   none
std::vector<FrameworkKind> frameworksOf(InputContextKind context);

// Whether Qt's Wayland platform at this release makes its text input from
// the compositor's globals offered (their interface names), with
// QT_WAYLAND_TEXT_INPUT_PROTOCOL as given ("" where unset): whether one of
// them is the manager of a text-input protocol that this Qt speaks and the
// variable leaves it (facts::qtWaylandTextInputProtocols). Nothing at a
// release not read.
//
//   compositor          offers                      Qt 6.4.2  Qt 6.8.2
//   mutter (GNOME)      zwp_text_input_manager_v3   no        yes
//   KWin (Plasma)       v1, v2 and v3               yes       yes
//   Weston              zwp_text_input_manager_v1   yes       yes
std::optional<bool> qtSpeaksOfferedTextInput(const QVersionNumber& qt, const QStringList& globals,
                                             const QString& protocolVariable);

// frameworksOf(chooseInputContext(situation)).
std::vector<FrameworkKind> chooseFrameworks(const InputContextSituation& situation);

// The situation of the running application: its Qt, platform and
// environment, the input-context plugins that Qt would find and load, for
// Qt's IBus plugin whether its connection to the daemon was made, and on
// Wayland the compositor's globals, asked on a connection of its own (on
// Qt's, in a queue of its own, from Qt 6.5): at a Qt release whose
// text-input protocols were not read, no text input, said once on standard
// error.
InputContextSituation situationOfThisApplication();

// The frameworks of the kinds given, the first that runs taken; nothing for
// none. IBus among them types through Qt's own IBus input context.
std::unique_ptr<InputMethodFramework> makeFramework(const std::vector<FrameworkKind>& kinds);

// The framework of this session, as chooseFrameworks() picks it for
// situationOfThisApplication(); nothing where it picks none. On Wayland, at
// a Qt release whose Wayland platform was not read, nothing, said once on
// standard error.
std::unique_ptr<InputMethodFramework> frameworkOfThisSession();
