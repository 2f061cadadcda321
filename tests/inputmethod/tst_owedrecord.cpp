// What the program writes down of its IBus switches for its next run
// (inputmethod/IBusDebt.h over OwedRecord.h): what is read back, what is
// not trusted, and when what it says goes back.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "inputmethod/IBusDebt.h"

namespace {

const QString Wubaxiami = QStringLiteral("table:wubaxiami");
const QString Second = QStringLiteral("table:secondtable");
const QString Us = QStringLiteral("xkb:us::eng");

// A visit to Edit1 from the second table, as the panel orders it.
const IBusDebt Visit{Second, {Wubaxiami}, {Second, Us, Wubaxiami}, {Wubaxiami, Second, Us}};

// The exact bytes that write(Visit) must produce, compared whole in writtenAndTakenOver, and the
// sound record that the parse rows damage one place at a time. A change of the format has to be
// made here too.
const QByteArray Written = "inkstat ibus-owed 1\n"
                           "\n"
                           "user=table:secondtable\n"
                           "ours=table:wubaxiami\n"
                           "orderBefore=table:secondtable,xkb:us::eng,table:wubaxiami\n"
                           "orderMoved=table:wubaxiami,table:secondtable,xkb:us::eng\n";

// Works on its own copy, as QByteArray::replace changes the array in place. Every occurrence is
// replaced, and a pattern that isn't found leaves the record sound, so a row's pattern must keep
// matching Written.
QByteArray replaced(QByteArray text, const QByteArray& what, const QByteArray& with)
{
    return text.replace(what, with);
}

}  // namespace

class TestOwedRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void parse_data();
    void parse();
    void stillShows_data();
    void stillShows();
    void writtenAndTakenOver();
    void foreignFilesAreNotTrusted();

private:
    QString folder() const { return state_.path() + QStringLiteral("/inkstat"); }
    // Shared by the tests that touch the disk, which run in the order of their slots; it is
    // removed with the test object.
    QTemporaryDir state_;
};

void TestOwedRecord::initTestCase()
{
    QVERIFY(state_.isValid());
    // Set before any record is made, so that records land under folder() and not in the user's own
    // state directory.
    qputenv("XDG_STATE_HOME", state_.path().toLocal8Bit());
}

void TestOwedRecord::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    // How many debts are read; -1 where the file is not trusted at all.
    QTest::addColumn<int>("debts");
    QTest::newRow("as written") << Written << 1;
    // The second copy loses only its first line; the blank line it then starts with parts the two
    // entries.
    QTest::newRow("two debts") << Written + replaced(Written, "inkstat ibus-owed 1\n", "") << 2;
    // A first line with no entries is a valid record of nothing, hence 0 and not -1.
    QTest::newRow("nothing owed") << QByteArray("inkstat ibus-owed 1\n") << 0;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("Fcitx 5's") << replaced(Written, "ibus-owed", "fcitx5-owed") << -1;
    QTest::newRow("a later format") << replaced(Written, "ibus-owed 1", "ibus-owed 2") << -1;
    QTest::newRow("no first line") << Written.mid(Written.indexOf('\n') + 1) << -1;
    // Ten bytes less leave the last line ending in "xk", without its line end.
    QTest::newRow("cut short") << Written.left(Written.size() - 10) << -1;
    QTest::newRow("a key missing") << replaced(Written, "ours=table:wubaxiami\n", "") << -1;
    // No blank line comes before the added key, so it falls into the same entry, which already has
    // a user.
    QTest::newRow("a key twice") << Written + "user=xkb:us::eng\n" << -1;
    QTest::newRow("an unknown key") << Written + "command=rm -rf ~\n" << -1;
    QTest::newRow("no blank line before the entry")
        << replaced(Written, "1\n\n", "1\n") << -1;
    // The pattern matches twice, at the end of the ours line and of the orderBefore line.
    QTest::newRow("not UTF-8") << replaced(Written, "wubaxiami\n", "wub\xff\xfe\n") << -1;
    QTest::newRow("a control character") << replaced(Written, "secondtable\n", "second\x1btable\n") << -1;
    QTest::newRow("a carriage return") << replaced(Written, "\n", "\r\n") << -1;
    QTest::newRow("an engine with a space") << replaced(Written, "ours=table:", "ours=table: ") << -1;
    QTest::newRow("an engine twice in a list")
        << replaced(Written, "ours=table:wubaxiami", "ours=table:wubaxiami,table:wubaxiami") << -1;
    QTest::newRow("no engine of the program's") << replaced(Written, "ours=table:wubaxiami", "ours=") << -1;
    QTest::newRow("no user's engine") << replaced(Written, "user=table:secondtable", "user=") << -1;
    QTest::newRow("larger than a record")
        << replaced(Written, "ours=table:wubaxiami", "ours=table:" + QByteArray(20000, 'w')) << -1;
}

void TestOwedRecord::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(int, debts);
    // An empty optional, for a text refused as a whole, is counted as -1, apart from an empty
    // list's 0.
    const auto read = IBusDebtRecord::parse(text);
    QCOMPARE(read ? int(read->size()) : -1, debts);
    // Reached only with at least one debt read, as a failed count returns from the test before
    // first() is called.
    if (debts > 0)
        QCOMPARE(read->first(), Visit);
}

void TestOwedRecord::stillShows_data()
{
    QTest::addColumn<QString>("on");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("goesBack");
    QTest::newRow("as the program left it")
        << Wubaxiami << QStringList{Wubaxiami, Second, Us} << true << true;
    // The order is still Visit's orderBefore while the program's engine is already on; that counts
    // as the program's change as well.
    QTest::newRow("the panel's move not made yet")
        << Wubaxiami << QStringList{Second, Us, Wubaxiami} << true << true;
    // The empty list only fills the column: with readable false, the test passes no order at all,
    // and the engine alone decides.
    QTest::newRow("no order to read") << Wubaxiami << QStringList() << false << true;
    QTest::newRow("the user picked an engine")
        << Us << QStringList{Us, Wubaxiami, Second} << true << false;
    QTest::newRow("the user's engine back on")
        << Second << QStringList{Second, Wubaxiami, Us} << true << false;
    // The program's engine is on, but the order is neither orderBefore nor orderMoved.
    QTest::newRow("the user reordered") << Wubaxiami << QStringList{Wubaxiami, Us, Second} << true
                                        << false;
    // The order is just as the program moved it, so the missing engine alone decides this row.
    QTest::newRow("no engine on") << QString() << QStringList{Wubaxiami, Second, Us} << true
                                  << false;
}

void TestOwedRecord::stillShows()
{
    QFETCH(QString, on);
    QFETCH(QStringList, order);
    QFETCH(bool, readable);
    QFETCH(bool, goesBack);
    QCOMPARE(stillShowsTheProgramsChange(Visit, on, readable ? std::optional(order) : std::nullopt),
             goesBack);
}

// Held by its program while it runs, left when it ends, taken over by the
// next, which erases it; 0700 and 0600 on the way.
void TestOwedRecord::writtenAndTakenOver()
{
    // Held by pointer so that the record can end in the middle of the test, as its program would.
    auto running = std::make_unique<IBusDebtRecord>();
    QVERIFY(running->write(Visit));
    // Qt reports the owner's rights a second time as those of the current user, so both sets of
    // flags are expected.
    QCOMPARE(QFile::permissions(folder()),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                 QFile::WriteUser | QFile::ExeUser);
    const QStringList files = QDir(folder()).entryList({QStringLiteral("ibus-owed-*")}, QDir::Files);
    // Names with a dot in them are left out of the count.
    const QStringList written = files.filter(QRegularExpression(QStringLiteral("^[^.]*$")));
    QCOMPARE(written.size(), 1);
    const QString path = folder() + QLatin1Char('/') + written.first();
    QCOMPARE(QFile::permissions(path),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), Written);

    IBusDebtRecord next;
    // The file exists by now, but its record is still alive, so nothing is handed over; after the
    // reset the same call returns the debt.
    QVERIFY(next.takeOverLeft().isEmpty());
    running.reset();
    QCOMPARE(next.takeOverLeft(), QList<IBusDebt>{Visit});
    QVERIFY(!QFile::exists(path));
    // A debt taken over once is not handed out a second time.
    QVERIFY(next.takeOverLeft().isEmpty());

    // Nothing owed: nothing written.
    QVERIFY(next.write(Visit));
    QVERIFY(next.write(std::nullopt));
    QVERIFY(QDir(folder()).entryList({QStringLiteral("ibus-owed-*")}, QDir::Files).isEmpty());
}

// A file that is not one, or a link to one elsewhere, is never read.
void TestOwedRecord::foreignFilesAreNotTrusted()
{
    QVERIFY(QDir().mkpath(folder()));
    QFile damaged(folder() + QStringLiteral("/ibus-owed-damaged"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    // Forty bytes end inside the user line, at "user=table:secondta".
    damaged.write(Written.left(40));
    damaged.close();
    QTemporaryDir elsewhere;
    QFile target(elsewhere.filePath(QStringLiteral("record")));
    QVERIFY(target.open(QIODevice::WriteOnly));
    // The target holds a complete record, so an empty result below comes from the link and not
    // from what it leads to.
    target.write(Written);
    target.close();
    QVERIFY(QFile::link(target.fileName(), folder() + QStringLiteral("/ibus-owed-link")));

    IBusDebtRecord record;
    QVERIFY(record.takeOverLeft().isEmpty());
    QVERIFY(!damaged.exists());
    // exists() follows links, so this proves the link gone only together with the next check, that
    // its target is still there.
    QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("/ibus-owed-link")));
    QVERIFY(target.exists());
}

QTEST_MAIN(TestOwedRecord)
#include "tst_owedrecord.moc"
