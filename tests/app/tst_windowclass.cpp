#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The value of a key of the desktop entry as installed.
QString desktopEntryValue(const QString& key)
{
    QFile entry(INKSTAT_DESKTOP_ENTRY);
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

QByteArray output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput().trimmed();
}

}  // namespace

// On X11 a dock matches a window to its desktop entry by the window's class,
// which the entry names as StartupWMClass.
class tst_WindowClass : public QObject {
    Q_OBJECT

private slots:
    void windowClassIsTheDesktopEntrysStartupWMClass_data();
    void windowClassIsTheDesktopEntrysStartupWMClass();
};

void tst_WindowClass::windowClassIsTheDesktopEntrysStartupWMClass_data()
{
    // The instance name, the first of the two, follows the file name; the
    // class stays the program's.
    QTest::addColumn<QString>("fileName");
    QTest::newRow("as installed") << "inkstat";
    QTest::newRow("under another file name") << "renamed-inkstat";
}

void tst_WindowClass::windowClassIsTheDesktopEntrysStartupWMClass()
{
    QFETCH(QString, fileName);
    const QString windowClass = desktopEntryValue("StartupWMClass");
    QVERIFY(!windowClass.isEmpty());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString executable = folder.filePath(fileName);
    QVERIFY(QFile::link(INKSTAT_EXECUTABLE, executable));

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(executable, {});
    QVERIFY(program.waitForStarted());
    const QByteArray window = output(INKSTAT_XDOTOOL, {"search", "--sync", "--onlyvisible", "--pid",
                                                       QString::number(program.processId())})
                                  .split('\n')
                                  .first();
    const QByteArray property = output(INKSTAT_XPROP, {"-id", window, "WM_CLASS"});
    program.kill();
    program.waitForFinished();

    QCOMPARE(property,
             "WM_CLASS(STRING) = \"" + fileName.toUtf8() + "\", \"" + windowClass.toUtf8() + '"');
}

QTEST_GUILESS_MAIN(tst_WindowClass)
#include "tst_windowclass.moc"
