/*
 * Tests how a known fact, tied to the releases it was read at, is judged against a running
 * version, and what is written when it may not hold. Two table-driven tests cover the pure parts,
 * the verdict and the wording of the line. The other two make the calls that also write, with
 * standard error redirected to a temporary file, and compare the captured bytes with the lines
 * expected. There the capture has to start before the first call that may write, and reading its
 * text ends it.
 */
#include <QLibraryInfo>
#include <QTemporaryFile>
#include <QVersionNumber>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "knownbehaviour/KnownBehaviour.h"

namespace {

inline constexpr KnownFact ReadOnce{"one thing holds", "Qt", {"6.4.2"}};
inline constexpr KnownFact ReadTwice{"another thing holds", "Fcitx 5", {"5.0.21", "5.1.12"}};

// What the calls made while it lives write to standard error.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        file_.open();
        // Text still buffered from before the capture goes to the old target here; flushed later,
        // it would land in the file.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }

    // Restoring first flushes what is still buffered into the file. The redirected descriptor
    // shares its offset with the file, so writing leaves it at the end and reading needs the seek
    // to 0.
    QByteArray text()
    {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void restore()
    {
        // -1 marks the descriptor as already put back, so the destructor does nothing after text()
        // has run.
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

}  // namespace

class tst_KnownBehaviour : public QObject {
    Q_OBJECT

private slots:
    void holdsAtTheReleasesReadOnly_data();
    void holdsAtTheReleasesReadOnly();
    void theLineNamesTheReleasesAndTheFact_data();
    void theLineNamesTheReleasesAndTheFact();
    void saysItsLineOncePerFact();
    void asksTheQtThatRuns();
};

void tst_KnownBehaviour::holdsAtTheReleasesReadOnly_data()
{
    QTest::addColumn<bool>("readTwice");
    QTest::addColumn<QVersionNumber>("running");
    QTest::addColumn<bool>("holds");
    QTest::newRow("the release read") << false << QVersionNumber(6, 4, 2) << true;
    QTest::newRow("the next patch release") << false << QVersionNumber(6, 4, 3) << false;
    QTest::newRow("an earlier patch release") << false << QVersionNumber(6, 4, 1) << false;
    QTest::newRow("the minor release alone") << false << QVersionNumber(6, 4) << false;
    QTest::newRow("a longer version") << false << QVersionNumber({6, 4, 2, 1}) << false;
    QTest::newRow("a later minor release") << false << QVersionNumber(6, 8, 2) << false;
    QTest::newRow("a release that could not be told") << false << QVersionNumber() << false;
    QTest::newRow("the first of two read") << true << QVersionNumber(5, 0, 21) << true;
    QTest::newRow("the second of two read") << true << QVersionNumber(5, 1, 12) << true;
    QTest::newRow("between the two read") << true << QVersionNumber(5, 1, 0) << false;
}

void tst_KnownBehaviour::holdsAtTheReleasesReadOnly()
{
    QFETCH(bool, readTwice);
    QFETCH(QVersionNumber, running);
    QFETCH(bool, holds);
    // The flag picks the fact: false the one read at 6.4.2, true the one read at 5.0.21 and
    // 5.1.12.
    QCOMPARE(factHoldsAt(readTwice ? ReadTwice : ReadOnce, running), holds);
}

void tst_KnownBehaviour::theLineNamesTheReleasesAndTheFact_data()
{
    QTest::addColumn<bool>("readTwice");
    QTest::addColumn<QVersionNumber>("running");
    QTest::addColumn<QString>("line");
    QTest::newRow("another release")
        << false << QVersionNumber(6, 8, 2)
        << "inkstat: Qt 6.8.2 is not a release that was read (6.4.2), so the program does not "
           "rely on this: one thing holds";
    QTest::newRow("two releases read")
        << true << QVersionNumber(5, 2, 0)
        << "inkstat: Fcitx 5 5.2.0 is not a release that was read (5.0.21, 5.1.12), so the "
           "program does not rely on this: another thing holds";
    // A null version has no number to print, so the line opens differently but still lists the
    // releases read.
    QTest::newRow("a release that could not be told")
        << true << QVersionNumber()
        << "inkstat: the running release of Fcitx 5 could not be told (5.0.21, 5.1.12), so the "
           "program does not rely on this: another thing holds";
}

void tst_KnownBehaviour::theLineNamesTheReleasesAndTheFact()
{
    QFETCH(bool, readTwice);
    QFETCH(QVersionNumber, running);
    QFETCH(QString, line);
    QCOMPARE(QString::fromStdString(factNotReadLine(readTwice ? ReadTwice : ReadOnce, running)),
             line);
}

// Asked again and again, and from many threads at once, each fact that may
// not hold is said once; one that holds is never said.
void tst_KnownBehaviour::saysItsLineOncePerFact()
{
    static constexpr KnownFact askedOften{"asked often", "IBus", {"1.5.27"}};
    static constexpr KnownFact askedOnce{"asked once", "IBus", {"1.5.27"}};
    StandardErrorCapture capture;
    std::atomic<int> held = 0;
    std::vector<std::thread> askers;
    for (int i = 0; i < 8; ++i)
        askers.emplace_back([&held] {
            // Eight threads ask 100 times each; held adds up the true answers of all 800 calls,
            // and 1.5.32 against 1.5.27 must give none.
            for (int j = 0; j < 100; ++j)
                held += factHoldsAtOrSay(askedOften, QVersionNumber(1, 5, 32));
        });
    // Joined before the first check, because a failing QCOMPARE returns at once and destroying a
    // joinable thread ends the process.
    for (std::thread& asker : askers)
        asker.join();
    QCOMPARE(held, 0);
    QVERIFY(!factHoldsAtOrSay(askedOnce, QVersionNumber(1, 5, 32)));
    // Another release, 1.5.28, brings no second line: the one expected below names 1.5.32, the
    // first asked about.
    QVERIFY(!factHoldsAtOrSay(askedOnce, QVersionNumber(1, 5, 28)));
    QVERIFY(factHoldsAtOrSay(askedOften, QVersionNumber(1, 5, 27)));
    QCOMPARE(capture.text(),
             QByteArray(factNotReadLine(askedOften, QVersionNumber(1, 5, 32)).c_str()) + '\n' +
                 factNotReadLine(askedOnce, QVersionNumber(1, 5, 32)).c_str() + '\n');
}

void tst_KnownBehaviour::asksTheQtThatRuns()
{
    // Taken from the Qt library at run time, not from the headers; static and initialised before
    // readHere, so the string lasts as long as the fact built from it.
    static const std::string running = QLibraryInfo::version().toString().toStdString();
    static const KnownFact readHere{"read at this Qt", "Qt", {running}};
    static constexpr KnownFact readElsewhere{"read at another Qt", "Qt", {"5.15.2"}};
    StandardErrorCapture capture;
    QVERIFY(factHoldsForRunningQt(readHere));
    QVERIFY(!factHoldsForRunningQt(readElsewhere));
    QCOMPARE(capture.text(),
             QByteArray(factNotReadLine(readElsewhere, QLibraryInfo::version()).c_str()) + '\n');
}

QTEST_APPLESS_MAIN(tst_KnownBehaviour)
#include "tst_knownbehaviour.moc"
