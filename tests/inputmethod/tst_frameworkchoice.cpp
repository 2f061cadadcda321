// Which input context Qt makes, and so which frameworks the program may
// speak to: those that the window's own context talks to, in the order the
// first that runs is taken. The rows are the environments that Debian 12's
// Qt 6.4.2 and Debian 13's Qt 6.8.2 meet, Plasma's among them.

#include <QtTest>

#include <vector>

#include "inputmethod/FrameworkChoice.h"

// Checks three pure choices against tables of expected answers: which input context a situation
// leads to, which frameworks a context allows, and whether a Qt release speaks a text input that
// the compositor offers. A data slot fills a table, and the slot it is named after then runs once
// for a row, fetching the columns by name. Versions, variables and plugin lists go in as plain
// values, so the environment of the machine that runs the tests is not set here. The metatype
// declarations let the table's columns hold the two types from the header.
Q_DECLARE_METATYPE(std::vector<FrameworkKind>)
Q_DECLARE_METATYPE(InputContextKind)

class TestFrameworkChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the table by name: the slot with the suffix _data runs before the one without
    // it. Rename both together, or the fetches find no table.
    void contextOfTheSituation_data();
    void contextOfTheSituation();
    void frameworksOfTheContext_data();
    void frameworksOfTheContext();
    void textInputOfTheCompositor_data();
    void textInputOfTheCompositor();
};

namespace {

// Debian's plugins: Fcitx 5's, Qt's IBus plugin with a daemon reached, and
// Qt's compose context.
const QStringList everyPlugin{QStringLiteral("fcitx"), QStringLiteral("fcitx5"),
                              QStringLiteral("ibus"), QStringLiteral("compose"),
                              QStringLiteral("xim")};
// Stands for a start at which no IBus daemon was reached. With it, ibus;fcitx passes over its
// first entry and ends at fcitx.
const QStringList noIBus{QStringLiteral("fcitx"), QStringLiteral("fcitx5"),
                         QStringLiteral("compose"), QStringLiteral("xim")};
// Both fcitx and fcitx5 are gone, so neither spelling can find the plugin.
const QStringList noFcitx5{QStringLiteral("ibus"), QStringLiteral("compose"),
                           QStringLiteral("xim")};
const QStringList composeOnly{QStringLiteral("compose"), QStringLiteral("xim")};

}  // namespace

// Values are streamed in the order in which the columns are added, and their types must match. A
// plain literal becomes a QString, but the list, the bool and the enumerator must have exactly the
// column's type.
void TestFrameworkChoice::contextOfTheSituation_data()
{
    QTest::addColumn<QString>("qt");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("imModules");
    QTest::addColumn<QString>("imModule");
    QTest::addColumn<QStringList>("usable");
    // True only in Wayland rows. It says that a text input can be had, not that it is chosen: a
    // named module can still win over it.
    QTest::addColumn<bool>("textInput");
    QTest::addColumn<InputContextKind>("context");

    using C = InputContextKind;
    // A null string for a variable that is not set. The text "none" is something else: a module
    // name, which has rows of its own below.
    const QString none;
    for (const char* qt : {"6.4.2", "6.8.2"}) {
        // Streams the release as the first column and hands back the row by reference, so the
        // calls below go on with the platform. The release also goes into the name, as in "Qt
        // 6.4.2, X11, fcitx", which keeps the two rounds of the loop apart in the results.
        const auto row = [qt](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(
                       QStringLiteral("Qt %1, %2").arg(QLatin1String(qt), QLatin1String(name))))
                   << QString::fromLatin1(qt);
        };
        // What both releases do alike.
        row("X11, fcitx") << "xcb" << none << "fcitx" << everyPlugin << false << C::Fcitx5;
        row("X11, fcitx5") << "xcb" << none << "fcitx5" << everyPlugin << false << C::Fcitx5;
        // Case does not count for this key, unlike wayland in a list, which has its own row
        // further down.
        row("X11, FCITX in capitals") << "xcb" << none << "FCITX" << everyPlugin << false
                                       << C::Fcitx5;
        // What follows the colon is a parameter for the plugin, so the key looked up is fcitx
        // alone.
        row("X11, fcitx with parameters") << "xcb" << none << "fcitx:x" << everyPlugin << false
                                           << C::Fcitx5;
        // A module that is named but cannot be had leads to compose, not to having no context.
        row("X11, fcitx without Fcitx 5's plugin: compose")
            << "xcb" << none << "fcitx" << noFcitx5 << false << C::Compose;
        row("X11, ibus") << "xcb" << none << "ibus" << everyPlugin << false << C::IBus;
        row("X11, ibus without a daemon at the start: compose")
            << "xcb" << none << "ibus" << noIBus << false << C::Compose;
        row("X11, neither variable: compose") << "xcb" << none << none << everyPlugin << false
                                               << C::Compose;
        row("X11, xim is Qt's compose") << "xcb" << none << "xim" << everyPlugin << false
                                         << C::Compose;
        // The same value has two outcomes: no context on X11, but compose on Wayland, as a later
        // row expects.
        row("X11, none: no context") << "xcb" << none << "none" << everyPlugin << false
                                      << C::None;
        row("X11, an unknown module: compose")
            << "xcb" << none << "qtvirtualkeyboard" << everyPlugin << false << C::Compose;
        row("Wayland, neither variable: the text input")
            << "wayland" << none << none << everyPlugin << true << C::TextInput;
        row("Wayland on EGL, the same") << "wayland-egl" << none << none << everyPlugin << true
                                         << C::TextInput;
        // Differs from the first Wayland row in the bool alone, so the fallback to compose hangs
        // on what the compositor offers.
        row("Wayland, neither variable, no text input offered: compose")
            << "wayland" << none << none << everyPlugin << false << C::Compose;
        // Debian 13's im-config sets it on Wayland too.
        row("Wayland, im-config's fcitx: Fcitx 5's plugin, not the text input")
            << "wayland" << none << "fcitx" << everyPlugin << true << C::Fcitx5;
        row("Wayland, ibus") << "wayland" << none << "ibus" << everyPlugin << true << C::IBus;
        // A module that is named shuts out the text input even where its plugin cannot be had:
        // textInput is true here, yet compose is expected.
        row("Wayland, fcitx without Fcitx 5's plugin: compose, not the text input")
            << "wayland" << none << "fcitx" << composeOnly << true << C::Compose;
        row("Wayland, QT_IM_MODULE=wayland") << "wayland" << none << "wayland" << everyPlugin
                                              << true << C::TextInput;
        row("Wayland, none: compose") << "wayland" << none << "none" << everyPlugin << true
                                       << C::Compose;
        // Here the platform decides before the module does: fcitx is usable, yet no context is
        // expected outside X11 and Wayland.
        row("offscreen, fcitx") << "offscreen" << none << "fcitx" << everyPlugin << false
                                 << C::None;
        row("minimal, ibus") << "minimal" << none << "ibus" << everyPlugin << false << C::None;
        row("no platform name") << "" << none << "fcitx" << everyPlugin << false << C::None;
    }

    // Plasma 6 sets QT_IM_MODULES=wayland;fcitx for its Wayland and its
    // Xwayland programs alike; Qt 6.4 does not read it.
    QTest::newRow("Qt 6.8.2, Plasma's wayland;fcitx: the text input")
        << "6.8.2" << "wayland" << "wayland;fcitx" << "" << everyPlugin << true << C::TextInput;
    // The list is tried from the left: wayland falls out as there is no text input, and fcitx is
    // the next that is usable.
    QTest::newRow("Qt 6.8.2, Plasma's wayland;fcitx without text input: Fcitx 5")
        << "6.8.2" << "wayland" << "wayland;fcitx" << "" << everyPlugin << false << C::Fcitx5;
    QTest::newRow("Qt 6.8.2, Plasma's wayland;fcitx on Xwayland: Fcitx 5")
        << "6.8.2" << "xcb" << "wayland;fcitx" << "" << everyPlugin << false << C::Fcitx5;
    QTest::newRow("Qt 6.4.2, Plasma's wayland;fcitx: the text input, as with neither")
        << "6.4.2" << "wayland" << "wayland;fcitx" << "" << everyPlugin << true << C::TextInput;
    // With the list unread and QT_IM_MODULE empty, this is the same as X11 with neither variable.
    QTest::newRow("Qt 6.4.2, Plasma's wayland;fcitx on Xwayland: compose")
        << "6.4.2" << "xcb" << "wayland;fcitx" << "" << everyPlugin << false << C::Compose;
    // QT_IM_MODULES before QT_IM_MODULE, the first usable of the list.
    QTest::newRow("Qt 6.8.2, the list before QT_IM_MODULE")
        << "6.8.2" << "xcb" << "ibus;fcitx" << "fcitx" << everyPlugin << false << C::IBus;
    // The same environment as the row above, with another release: 6.8.2 takes ibus from the list,
    // 6.4.2 takes fcitx from the single variable.
    QTest::newRow("Qt 6.4.2, QT_IM_MODULE alone")
        << "6.4.2" << "xcb" << "ibus;fcitx" << "fcitx" << everyPlugin << false << C::Fcitx5;
    QTest::newRow("Qt 6.8.2, ibus;fcitx without an IBus daemon: Fcitx 5")
        << "6.8.2" << "xcb" << "ibus;fcitx" << "" << noIBus << false << C::Fcitx5;
    // Split at the semicolon, this value has only empty entries and counts as no list, so
    // QT_IM_MODULE decides.
    QTest::newRow("Qt 6.8.2, an empty list: QT_IM_MODULE")
        << "6.8.2" << "xcb" << ";" << "ibus" << everyPlugin << false << C::IBus;
    QTest::newRow("Qt 6.8.2, nothing usable in the list: compose")
        << "6.8.2" << "xcb" << "wayland;qtvirtualkeyboard" << "" << everyPlugin << false
        << C::Compose;
    QTest::newRow("Qt 6.8.2, Wayland, fcitx before wayland in the list")
        << "6.8.2" << "wayland" << "fcitx;wayland" << "" << everyPlugin << true << C::Fcitx5;
    // The text input is offered, but the list does not name it: ibus is not usable, so fcitx is
    // taken.
    QTest::newRow("Qt 6.8.2, Wayland, the list without wayland: not the text input")
        << "6.8.2" << "wayland" << "ibus;fcitx" << "" << noIBus << true << C::Fcitx5;
    QTest::newRow("Qt 6.8.2, Wayland, key Wayland in capitals is no text input")
        << "6.8.2" << "wayland" << "Wayland" << "" << everyPlugin << true << C::Compose;
    // The single variable is not split, so the whole text is looked up as one key, which no plugin
    // has. Being set, it also rules out the text input.
    QTest::newRow("Qt 6.4.2, Wayland, a list in QT_IM_MODULE names no plugin")
        << "6.4.2" << "wayland" << "" << "wayland;fcitx" << everyPlugin << true << C::Compose;
}

void TestFrameworkChoice::contextOfTheSituation()
{
    QFETCH(QString, qt);
    QFETCH(QString, platform);
    QFETCH(QString, imModules);
    QFETCH(QString, imModule);
    QFETCH(QStringList, usable);
    QFETCH(bool, textInput);
    QFETCH(InputContextKind, context);
    // The values fill the members by position. imModules and imModule are neighbours of one type,
    // so swapping them would still compile.
    const InputContextSituation situation{QVersionNumber::fromString(qt), platform, imModules,
                                          imModule, usable, textInput};
    QCOMPARE(chooseInputContext(situation), context);
    // Ties the two functions together through the expected context. The lists themselves are
    // pinned down in frameworksOfTheContext.
    QVERIFY(chooseFrameworks(situation) == frameworksOf(context));
}

void TestFrameworkChoice::frameworksOfTheContext_data()
{
    QTest::addColumn<InputContextKind>("context");
    QTest::addColumn<std::vector<FrameworkKind>>("frameworks");

    using C = InputContextKind;
    using K = FrameworkKind;
    using Kinds = std::vector<FrameworkKind>;
    QTest::newRow("Fcitx 5's plugin") << C::Fcitx5 << Kinds{K::Fcitx5};
    QTest::newRow("IBus's: IBus, else Fcitx 5's IBus front end")
        << C::IBus << Kinds{K::IBus, K::Fcitx5};
    // The same two kinds as for IBus in the other order. The order is part of the result, as
    // comparing vectors compares them place by place.
    QTest::newRow("the text input: the compositor's framework")
        << C::TextInput << Kinds{K::Fcitx5, K::IBus};
    QTest::newRow("compose") << C::Compose << Kinds{};
    // No row of contextOfTheSituation expects this kind, so its empty list is checked only here.
    QTest::newRow("another plugin") << C::Other << Kinds{};
    QTest::newRow("none") << C::None << Kinds{};
}

void TestFrameworkChoice::frameworksOfTheContext()
{
    QFETCH(InputContextKind, context);
    QFETCH(std::vector<FrameworkKind>, frameworks);
    QVERIFY(frameworksOf(context) == frameworks);
}

// Whether Qt makes its text input from the globals that a compositor offers:
// mutter's zwp_text_input_v3 alone is the one that Qt 6.4 does not speak.
void TestFrameworkChoice::textInputOfTheCompositor_data()
{
    QTest::addColumn<QString>("qt");
    QTest::addColumn<QStringList>("globals");
    QTest::addColumn<QString>("protocolVariable");
    QTest::addColumn<int>("textInput");  // 1 yes, 0 no, -1 not known

    // A global that has nothing to do with text input, so that the lists are not made of managers
    // alone. The row with the seat by itself expects 0.
    const QString seat = QStringLiteral("wl_seat");
    const QString v1 = QStringLiteral("zwp_text_input_manager_v1");
    const QString v2 = QStringLiteral("zwp_text_input_manager_v2");
    const QString v3 = QStringLiteral("zwp_text_input_manager_v3");
    const QStringList mutter{seat, v3};
    const QStringList kwin{seat, v1, v2, v3};
    const QStringList weston{seat, v1};
    const QString unset;
    QTest::newRow("Qt 6.4.2, mutter: none") << "6.4.2" << mutter << unset << 0;
    QTest::newRow("Qt 6.8.2, mutter: v3") << "6.8.2" << mutter << unset << 1;
    QTest::newRow("Qt 6.4.2, KWin") << "6.4.2" << kwin << unset << 1;
    QTest::newRow("Qt 6.8.2, KWin") << "6.8.2" << kwin << unset << 1;
    QTest::newRow("Qt 6.4.2, Weston: v1") << "6.4.2" << weston << unset << 1;
    QTest::newRow("Qt 6.8.2, Weston: v1") << "6.8.2" << weston << unset << 1;
    QTest::newRow("Qt 6.8.2, no manager offered") << "6.8.2" << QStringList{seat} << unset << 0;
    QTest::newRow("Qt 6.4.2, Qt's own protocol")
        << "6.4.2" << QStringList{QStringLiteral("qt_text_input_method_manager_v1")} << unset << 1;
    // Qt 6.4's own draft of v3 under another name, which 6.8 dropped.
    QTest::newRow("Qt 6.4.2, its draft v4 offered")
        << "6.4.2" << QStringList{QStringLiteral("zwp_text_input_manager_v4")} << unset << 1;
    QTest::newRow("Qt 6.8.2, no draft v4") << "6.8.2"
                                            << QStringList{QStringLiteral("zwp_text_input_manager_v4")}
                                            << unset << 0;
    // QT_WAYLAND_TEXT_INPUT_PROTOCOL keeps those that it names.
    QTest::newRow("Qt 6.8.2, mutter, v3 named") << "6.8.2" << mutter << "zwp_text_input_v3" << 1;
    // The variable narrows the choice to v2, and mutter offers only v3, so nothing is left.
    QTest::newRow("Qt 6.8.2, mutter, v2 named: not v3") << "6.8.2" << mutter << "zwp_text_input_v2"
                                                        << 0;
    QTest::newRow("Qt 6.8.2, mutter, a list with v3") << "6.8.2" << mutter
                                                      << "zwp_text_input_v2;zwp_text_input_v3" << 1;
    // 6.4.2 does not know this name, so the variable has no effect and KWin's older managers still
    // serve.
    QTest::newRow("Qt 6.4.2, KWin, v3 named: unknown, so all") << "6.4.2" << kwin
                                                               << "zwp_text_input_v3" << 1;
    // Ignoring the variable does not add a protocol: 6.4.2 is back to all that it speaks, and v3
    // is not among them.
    QTest::newRow("Qt 6.4.2, mutter, v3 named: unknown, still none")
        << "6.4.2" << mutter << "zwp_text_input_v3" << 0;
    // The variable takes protocol names, without "manager". This value matches none, so it is
    // ignored and Weston's v1 counts, whereas the next row's valid name shuts v1 out.
    QTest::newRow("Qt 6.8.2, Weston, a manager's name is no protocol: all")
        << "6.8.2" << weston << "zwp_text_input_manager_v2" << 1;
    QTest::newRow("Qt 6.8.2, Weston, v2 named: not v1") << "6.8.2" << weston << "zwp_text_input_v2"
                                                        << 0;
    // Releases not read.
    QTest::newRow("Qt 6.6.0, KWin: not known") << "6.6.0" << kwin << unset << -1;
    // One patch release away from 6.8.2 is already unknown: an answer holds for the exact release,
    // not for its series.
    QTest::newRow("Qt 6.8.3, mutter: not known") << "6.8.3" << mutter << unset << -1;
    QTest::newRow("Qt 6.4, no patch release: not known") << "6.4" << kwin << unset << -1;
}

void TestFrameworkChoice::textInputOfTheCompositor()
{
    QFETCH(QString, qt);
    QFETCH(QStringList, globals);
    QFETCH(QString, protocolVariable);
    QFETCH(int, textInput);
    const std::optional<bool> speaks =
        qtSpeaksOfferedTextInput(QVersionNumber::fromString(qt), globals, protocolVariable);
    // Folds the three answers into one number: no value gives -1, false 0 and true 1. This way
    // "not known" cannot pass for "no".
    QCOMPARE(speaks.has_value() ? int(*speaks) : -1, textInput);
}

// A core application is enough, since the platform is only a string here, so the test needs no
// display.
QTEST_GUILESS_MAIN(TestFrameworkChoice)
#include "tst_frameworkchoice.moc"
