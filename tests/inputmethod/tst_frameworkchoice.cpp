// Which frameworks the program may speak to: those that the toolkit's own
// input context talks to on the platform, in the order the first that runs
// is taken.

#include <QtTest>

#include <vector>

#include "inputmethod/FrameworkChoice.h"

// The metatype declaration lets the vector travel as a test column: QtTest stores and fetches
// table values by their registered type.
Q_DECLARE_METATYPE(std::vector<FrameworkKind>)

class TestFrameworkChoice : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frameworksOfThePlatform_data();
    void frameworksOfThePlatform();
};

void TestFrameworkChoice::frameworksOfThePlatform_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("imModule");
    // Each row streams its values in the order of these columns, and QFETCH finds them by the same
    // names, so a renamed column must change in both methods.
    QTest::addColumn<std::vector<FrameworkKind>>("frameworks");

    using K = FrameworkKind;
    using Kinds = std::vector<FrameworkKind>;
    QTest::newRow("X11, fcitx") << "xcb" << "fcitx" << Kinds{K::Fcitx5};
    QTest::newRow("X11, fcitx5") << "xcb" << "fcitx5" << Kinds{K::Fcitx5};
    // Only the case differs from the row "X11, fcitx", so the module name must match whatever its
    // case.
    QTest::newRow("X11, FCITX in capitals") << "xcb" << "FCITX" << Kinds{K::Fcitx5};
    QTest::newRow("X11, ibus: IBus, else Fcitx 5's IBus front end")
        << "xcb" << "ibus" << Kinds{K::IBus, K::Fcitx5};
    QTest::newRow("X11 without QT_IM_MODULE: Qt's compose context talks to none")
        << "xcb" << "" << Kinds{};
    QTest::newRow("X11, compose") << "xcb" << "compose" << Kinds{};
    QTest::newRow("X11, xim") << "xcb" << "xim" << Kinds{};
    QTest::newRow("Wayland, fcitx") << "wayland" << "fcitx" << Kinds{K::Fcitx5};
    QTest::newRow("Wayland, ibus") << "wayland" << "ibus" << Kinds{K::IBus, K::Fcitx5};
    // An empty module gives both kinds here but none on xcb, and Fcitx5 comes before IBus, the
    // reverse of the "ibus" rows.
    QTest::newRow("Wayland without QT_IM_MODULE: the compositor's text input")
        << "wayland" << "" << Kinds{K::Fcitx5, K::IBus};
    QTest::newRow("Wayland on EGL, the same") << "wayland-egl" << "" << Kinds{K::Fcitx5, K::IBus};
    // The module alone is not enough: "fcitx" yields Fcitx5 on xcb, yet an empty list here.
    QTest::newRow("offscreen, fcitx") << "offscreen" << "fcitx" << Kinds{};
    QTest::newRow("minimal, ibus") << "minimal" << "ibus" << Kinds{};
    QTest::newRow("no platform name") << "" << "fcitx" << Kinds{};
}

void TestFrameworkChoice::frameworksOfThePlatform()
{
    QFETCH(QString, platform);
    QFETCH(QString, imModule);
    QFETCH(std::vector<FrameworkKind>, frameworks);
    // Vector equality also compares order, so {IBus, Fcitx5} fails against {Fcitx5, IBus}.
    QVERIFY(chooseFrameworks(platform, imModule) == frameworks);
}

// No GUI application is needed, as the platform reaches the function as a plain string.
QTEST_GUILESS_MAIN(TestFrameworkChoice)
#include "tst_frameworkchoice.moc"
