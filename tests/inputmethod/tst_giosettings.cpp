// GIO's settings as the input-method library reads and writes them: a
// schema of the test's own, compiled into a folder of its own, on GLib's
// memory backend, so that neither dconf nor the user's settings take part.
// CTest runs it with GLib's criticals fatal, so that a call GSettings
// refuses ends the run.

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <utility>

#include "Emulated.h"
#include "inputmethod/GioSettings.h"

using Pairs = QList<std::pair<QString, QString>>;

namespace {

constexpr char Schema[] = "org.inkstat.test.engines";

// Every type that the library reads, and a key of each of another type.
const char SchemaXml[] = R"xml(<schemalist>
  <schema id="org.inkstat.test.engines" path="/org/inkstat/test/engines/">
    <key name="order" type="as"><default>['xkb:us::eng', 'table:wubaxiami']</default></key>
    <key name="sources" type="a(ss)">
      <default>[('xkb', 'us'), ('ibus', 'table:wubaxiami')]</default>
    </key>
    <key name="per-window" type="b"><default>true</default></key>
    <key name="other" type="as"><default>[]</default></key>
    <key name="count" type="i"><default>3</default></key>
  </schema>
</schemalist>
)xml";

}  // namespace

class TestGioSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void opensOnlyWhatIsInstalled();
    void readsAKeyOfItsTypeAlone();
    void writesAndTellsEveryReader();
    void closedSettingsTellNothing();

private:
    QTemporaryDir schemas_;
};

void TestGioSettings::initTestCase()
{
    const QString compiler = QStandardPaths::findExecutable(QStringLiteral("glib-compile-schemas"));
    if (compiler.isEmpty())
        QSKIP("glib-compile-schemas (libglib2.0-bin) is not installed");
    QVERIFY(schemas_.isValid());
    QFile xml(schemas_.filePath(QStringLiteral("org.inkstat.test.engines.gschema.xml")));
    QVERIFY(xml.open(QIODevice::WriteOnly));
    xml.write(SchemaXml);
    xml.close();
    const int compiled = QProcess::execute(compiler, {schemas_.path()});
    if (compiled < 0 && inkstat::test::RunsEmulated)
        QSKIP(inkstat::test::EmulatedStartSkip);
    QCOMPARE(compiled, 0);
    // GIO reads both as it first looks for a schema or a backend, which
    // nothing in the process has done yet.
    qputenv("GSETTINGS_SCHEMA_DIR", QFile::encodeName(schemas_.path()));
    qputenv("GSETTINGS_BACKEND", "memory");
    QVERIFY2(GioSettings::open(Schema, {}), "GIO is not installed");
}

void TestGioSettings::opensOnlyWhatIsInstalled()
{
    QVERIFY(GioSettings::open(Schema, {"order", "sources", "per-window"}));
    // GSettings would abort the program on either.
    QVERIFY(!GioSettings::open(Schema, {"order", "mru-sources"}));
    QVERIFY(!GioSettings::open("org.inkstat.test.missing", {}));
}

void TestGioSettings::readsAKeyOfItsTypeAlone()
{
    const auto settings = GioSettings::open(Schema, {});
    QVERIFY(settings);
    QCOMPARE(settings->strings("order"),
             (QStringList{QStringLiteral("xkb:us::eng"), QStringLiteral("table:wubaxiami")}));
    QCOMPARE(settings->stringPairs("sources"),
             (Pairs{{QStringLiteral("xkb"), QStringLiteral("us")},
                    {QStringLiteral("ibus"), QStringLiteral("table:wubaxiami")}}));
    QVERIFY(settings->boolean("per-window"));

    // A key of another type, or one the schema lacks, as an older or a newer
    // release's schema may have it: GSettings would refuse or abort.
    QCOMPARE(settings->strings("sources"), QStringList());
    QCOMPARE(settings->stringPairs("order"), Pairs());
    QVERIFY(!settings->boolean("count"));
    QCOMPARE(settings->strings("mru-sources"), QStringList());
    QCOMPARE(settings->stringPairs("mru-sources"), Pairs());
    QVERIFY(!settings->boolean("mru-sources"));
}

void TestGioSettings::writesAndTellsEveryReader()
{
    const auto writer = GioSettings::open(Schema, {});
    const auto reader = GioSettings::open(Schema, {});
    QVERIFY(writer && reader);
    int writerTold = 0;
    int readerTold = 0;
    int otherTold = 0;
    writer->watch("order", [&writerTold] { ++writerTold; });
    reader->watch("order", [&readerTold] { ++readerTold; });
    reader->watch("other", [&otherTold] { ++otherTold; });

    const QStringList order{QStringLiteral("table:wubaxiami"), QStringLiteral("嘸蝦米:二"),
                            QStringLiteral("xkb:us::eng")};
    writer->setStrings("order", order);
    QCOMPARE(reader->strings("order"), order);
    QTRY_COMPARE(readerTold, 1);
    QTRY_COMPARE(writerTold, 1);
    // Written through to an empty list too.
    writer->setStrings("order", {});
    QCOMPARE(reader->strings("order"), QStringList());
    QTRY_COMPARE(readerTold, 2);

    // A key of another type is left as it is.
    const Pairs sources = reader->stringPairs("sources");
    writer->setStrings("sources", order);
    QCOMPARE(reader->stringPairs("sources"), sources);
    QCOMPARE(otherTold, 0);
    QCOMPARE(writerTold, 2);
}

void TestGioSettings::closedSettingsTellNothing()
{
    auto closed = GioSettings::open(Schema, {});
    const auto open = GioSettings::open(Schema, {});
    QVERIFY(closed && open);
    int closedTold = 0;
    int openTold = 0;
    closed->watch("other", [&closedTold] { ++closedTold; });
    open->watch("other", [&openTold] { ++openTold; });
    closed.reset();

    open->setStrings("other", {QStringLiteral("xkb:us::eng")});
    QTRY_COMPARE(openTold, 1);
    QCOMPARE(closedTold, 0);
}

QTEST_MAIN(TestGioSettings)
#include "tst_giosettings.moc"
