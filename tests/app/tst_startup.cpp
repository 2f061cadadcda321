#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Settings = QList<QPair<QString, QString>>;

// The environment of the test with the given variables set, and removed
// where their value is empty.
QProcessEnvironment environmentWith(const Settings& settings)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : settings) {
        if (value.isEmpty())
            environment.remove(name);
        else
            environment.insert(name, value);
    }
    return environment;
}

}  // namespace

// Starts the built program where it cannot show its window, and where it can
// but is handed the toolkit's own options.
class tst_Startup : public QObject {
    Q_OBJECT

private slots:
    void withoutADisplayItSaysSoAndEndsWithStatusOne_data();
    void withoutADisplayItSaysSoAndEndsWithStatusOne();
    void anUnknownPlatformIsNamedInTheToolkitsOwnLines();
    void toolkitPlatformOptionIsIgnored();
    void toolkitMessagesOfAWorkingStartArePassedOn();

private:
    QTemporaryDir runtime_;
};

void tst_Startup::withoutADisplayItSaysSoAndEndsWithStatusOne_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QString>("named");
    QVERIFY(runtime_.isValid());
    QTest::newRow("no display set")
        << Settings{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}
        << "DISPLAY unset, WAYLAND_DISPLAY unset";
    // A display name without a number: no server on this machine, whatever
    // else runs here, can answer it.
    QTest::newRow("xcb without an X server to reach")
        << Settings{{"DISPLAY", "inkstat-no-server"}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "xcb"}}
        << "DISPLAY=inkstat-no-server, WAYLAND_DISPLAY unset, QT_QPA_PLATFORM=xcb";
    QTest::newRow("wayland without a compositor")
        << Settings{{"DISPLAY", ""},
                    {"WAYLAND_DISPLAY", "inkstat-no-compositor"},
                    {"XDG_RUNTIME_DIR", runtime_.path()},
                    {"QT_QPA_PLATFORM", "wayland"}}
        << "DISPLAY unset, WAYLAND_DISPLAY=inkstat-no-compositor, QT_QPA_PLATFORM=wayland";
    // The Wayland client library would add a line of its own.
    QTest::newRow("wayland without a runtime folder")
        << Settings{{"DISPLAY", ""},
                    {"WAYLAND_DISPLAY", ""},
                    {"XDG_RUNTIME_DIR", ""},
                    {"QT_QPA_PLATFORM", "wayland"}}
        << "DISPLAY unset, WAYLAND_DISPLAY unset, QT_QPA_PLATFORM=wayland";
}

void tst_Startup::withoutADisplayItSaysSoAndEndsWithStatusOne()
{
    QFETCH(Settings, settings);
    QFETCH(QString, named);
    QProcess program;
    program.setProcessEnvironment(environmentWith(settings));

    program.start(INKSTAT_EXECUTABLE, {});
    QVERIFY(program.waitForFinished(20000));

    // A crash would end it by a signal, as abort() did.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(errors.count(u'\n'), 1);
    QVERIFY(errors.endsWith(u'\n'));
    QCOMPARE(errors, "inkstat: could not reach a display to show its window on (" + named +
                         "); a desktop session provides one, or xvfb-run a virtual X server\n");
}

void tst_Startup::anUnknownPlatformIsNamedInTheToolkitsOwnLines()
{
    // A display, working or not, is not the matter: no plugin of that name is
    // there, and the toolkit names those that are.
    QProcess program;
    program.setProcessEnvironment(
        environmentWith({{"QT_QPA_PLATFORM", "inkstat-no-such-platform"}}));
    program.start(INKSTAT_EXECUTABLE, {});
    QVERIFY(program.waitForFinished(20000));

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(errors.startsWith("qt.qpa.plugin: Could not find the Qt platform plugin "
                               "\"inkstat-no-such-platform\""),
             qPrintable(errors));
    QVERIFY2(
        errors.contains(QRegularExpression("\nAvailable platform plugins are: .*\\boffscreen\\b")),
        qPrintable(errors));
    QVERIFY2(!errors.contains("could not reach a display"), qPrintable(errors));
}

void tst_Startup::toolkitPlatformOptionIsIgnored()
{
    // Were the option taken, the program would look for an X server that is
    // not there and end; ignored, it runs on the offscreen platform.
    QProcess program;
    program.setProcessEnvironment(environmentWith(
        {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
    program.start(INKSTAT_EXECUTABLE, {"-platform", "xcb"});
    QVERIFY(program.waitForStarted());

    QVERIFY(!program.waitForFinished(1500));
    program.kill();
    program.waitForFinished();
}

void tst_Startup::toolkitMessagesOfAWorkingStartArePassedOn()
{
    // The plugin loader reports, through the message handler, while the
    // application object is made; it loads the platform's plugin only then.
    QProcess program;
    program.setProcessEnvironment(
        environmentWith({{"QT_QPA_PLATFORM", "offscreen"}, {"QT_DEBUG_PLUGINS", "1"}}));
    program.start(INKSTAT_EXECUTABLE, {});
    QVERIFY(program.waitForStarted());

    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += program.readAllStandardError())
                                 .contains("/platforms/libqoffscreen.so\" loaded library"),
                             10000);
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
