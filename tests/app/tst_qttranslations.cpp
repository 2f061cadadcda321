#include <QContextMenuEvent>
#include <QDir>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include "app/Inkstat_p.h"
#include "ui/Unit1.h"

namespace {

const char ShowMenuAndFields[] = "--show-menu-and-fields";

// Edit1..Edit11 after a run over the built-in samples, with the full stop
// where the user's locale writes its decimal point.
// clang-format off
const QStringList BuiltInTexts{"6720", "5630", "5823", "6020", "5422", "5902",
                               "5919.5", "406.578308105469", "5", "5759.39990234375",
                               "211.128005981445"};
// clang-format on

void print(const char* kind, const QString& text)
{
    std::printf("%s %s\n", kind, text.toUtf8().constData());
}

// Opens Edit1's context menu as a right-click does and prints its items'
// texts, without their shortcuts, which the platform chooses; then clicks
// Button1, prints the eleven fields and closes the window.
void showMenuAndFields(TForm1& form)
{
    QTimer::singleShot(0, &form, [&form] {
        const QPoint middle = form.Edit1->rect().center();
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, middle,
                                     form.Edit1->mapToGlobal(middle));
        QCoreApplication::sendEvent(form.Edit1, &rightClick);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu) {
            for (const QAction* action : menu->actions())
                if (!action->isSeparator())
                    print("menu", action->text().section('\t', 0, 0));
            menu->close();
        }
        form.Button1->click();
        for (const QLineEdit* edit :
             {form.Edit1, form.Edit2, form.Edit3, form.Edit4, form.Edit5, form.Edit6, form.Edit7,
              form.Edit8, form.Edit9, form.Edit10, form.Edit11})
            print("field", edit->text());
        std::fflush(stdout);
        form.close();
    });
}

// The program's own run, as its entry makes it, with the step added.
int run(char* programPath)
{
    char* argv[] = {programPath, nullptr};
    return runInkstat(1, argv, showMenuAndFields);
}

}  // namespace

// Qt's own texts follow the user's language, the program's texts and numbers
// do not: the run goes on in a child process of the test, started with the
// user's locale variables as a desktop session sets them. None of the locales
// needs to be generated on the machine: Qt reads the variables themselves.
class tst_QtTranslations : public QObject {
    Q_OBJECT

private slots:
    void contextMenuInTheUsersLanguage_data();
    void contextMenuInTheUsersLanguage();
};

void tst_QtTranslations::contextMenuInTheUsersLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<QString>("point");

    // clang-format off
    const QStringList chinese{"復原(&U)", "重做(&R)", "剪下(&T)", "複製(&C)", "貼上(&P)", "刪除",
                              "全部選擇"};
    const QStringList german{"&Rückgängig", "Wieder&herstellen", "&Ausschneiden", "&Kopieren",
                             "Einf&ügen", "Löschen", "Alles auswählen"};
    const QStringList swedish{"&Ångra", "&Gör om", "Klipp &ut", "&Kopiera", "Klistra &in",
                              "Ta bort", "Markera alla"};
    const QStringList english{"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete",
                              "Select All"};
    QTest::newRow("Chinese (Taiwan)") << "zh_TW.UTF-8" << "" << "qtbase_zh_TW.qm" << chinese << ".";
    QTest::newRow("German (Germany)") << "de_DE.UTF-8" << "" << "qtbase_de.qm" << german << ",";
    QTest::newRow("Swedish, one catalogue of all Qt's texts")
        << "sv_SE.UTF-8" << "" << "qt_sv.qm" << swedish << ",";
    QTest::newRow("the first of the user's languages that Qt has")
        << "sw_KE.UTF-8" << "sw:de" << "qtbase_de.qm" << german << ".";
    QTest::newRow("a language that Qt has no translation for")
        << "sw_KE.UTF-8" << "" << "" << english << ".";
    // clang-format on
}

void tst_QtTranslations::contextMenuInTheUsersLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QString, language);
    QFETCH(QString, catalogue);
    QFETCH(QStringList, menu);
    QFETCH(QString, point);
    const QDir translations(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (!catalogue.isEmpty() && !translations.exists(catalogue))
        QSKIP(qPrintable(QString("Qt's translations are not installed (%1 is missing; Debian's "
                                 "package qt6-translations-l10n holds them)")
                             .arg(translations.filePath(catalogue))));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        if (name.startsWith("LC_"))
            environment.remove(name);
    environment.remove("LANGUAGE");
    environment.insert("LANG", lang);
    if (!language.isEmpty())
        environment.insert("LANGUAGE", language);
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QCoreApplication::applicationFilePath(), {ShowMenuAndFields});
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);

    QStringList shownMenu, fields;
    for (const QString& line : QString::fromUtf8(run.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("menu "))
            shownMenu << line.mid(5);
        else if (line.startsWith("field "))
            fields << line.mid(6);
    }
    QCOMPARE(shownMenu, menu);
    QStringList expectedFields;
    for (const QString& text : BuiltInTexts)
        expectedFields << QString(text).replace('.', point);
    QCOMPARE(fields, expectedFields);
}

int main(int argc, char* argv[])
{
    if (argc == 2 && std::strcmp(argv[1], ShowMenuAndFields) == 0)
        return run(argv[0]);
    QApplication application(argc, argv);
    tst_QtTranslations test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qttranslations.moc"
