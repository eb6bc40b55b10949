/*
 * Runs the main window against settings files on disk and checks three things: what its controls
 * show after loading, which message boxes come up, and what the run writes back. Most tests put
 * raw bytes into a test folder, then construct a TBoxCatcher and after it a TMainForm, because
 * loading takes place in the form's constructor and can raise a box there. Shown() turns a
 * control's state into one line of text, and EndByExit() ends the run by the Exit button. Only
 * after that is the file opened again and compared.
 */
#include "tests/settings/fixtures/FileAccess.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/RunFixtures.h"
#include "ui/widgets/DriveSelector.h"
#include "ui/widgets/FolderList.h"
#include "ui/widgets/NumberField.h"
#include "ui/widgets/ParameterFields.h"
#include "ui/widgets/RadioGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

using quavine::ParameterTable;
using quavine::TMainForm;
using quavine::TParamDef;
using quavine::test::KeyOf;
using quavine::test::TBoxCatcher;
using quavine::test::TSettingsTestFolder;

namespace {

using quavine::test::Control;

// Finds the table row whose section and name give this key, by a walk through the whole table.
// Rows that are not stored are passed over. The result points at the table's own row, and a key
// without a row gives nullptr, which Shown() turns into a fatal stop.
const TParamDef* RowOf(const QString& key)
{
    for (const TParamDef& def : ParameterTable()) {
        if (def.IsStored() && KeyOf(def) == key)
            return &def;
    }
    return nullptr;
}

// The drive list keeps each root as bytes in the item's RootRole data, so the path is read from
// there and decoded as UTF-8, not taken from the item's visible text.
QString Root(const QWidget& form)
{
    return QString::fromUtf8(Control<quavine::TDriveSelector>(form, QStringLiteral("Drive"))
                                 ->currentData(quavine::TDriveSelector::RootRole)
                                 .toByteArray());
}

QString ShownFolder(const QWidget& form)
{
    return QString::fromStdString(
        Control<quavine::TFolderList>(form, QStringLiteral("Directory"))->Folder());
}

// What the window shows for a stored value, in one line: the page with its node's text, the
// folder, a field's text, a choice's index (the Remove group with its position field), a flag.
QString Shown(const QWidget& form, const QString& key)
{
    // The page, the folder and the sort order are answered before the table lookup, since their
    // state lies in the tree and notebook, the folder list and a menu, not in a control that bears
    // a row's name.
    if (key == QLatin1String("ActivePage")) {
        // The tree may have no current item. The placeholder text then makes the comparison fail
        // with a readable value instead of crashing the test program.
        const auto* node = Control<QTreeWidget>(form, QStringLiteral("TreeView"))->currentItem();
        return QString::number(
                   Control<QStackedWidget>(form, QStringLiteral("Notebook"))->currentIndex()) +
               u' ' + (node != nullptr ? node->text(0) : QStringLiteral("(no node)"));
    }
    if (key == QLatin1String("Folder"))
        return ShownFolder(form);
    if (key == QLatin1String("Files/SortBy")) {
        // The order checked in the file list's "Sort by" menu.
        const auto* list = Control<QWidget>(form, QStringLiteral("Files"));
        // findChildren searches all levels, so the sort menu is found even when it is a submenu of
        // the list's context menu. It is recognized by its exact title.
        for (const QMenu* menu : list->findChildren<QMenu*>()) {
            if (menu->title() != QLatin1String("Sort by"))
                continue;
            for (const QAction* action : menu->actions()) {
                if (action->isChecked())
                    return action->text();
            }
        }
        return QStringLiteral("(none checked)");
    }
    const TParamDef* def = RowOf(key);
    // A mistyped key in a data row ends the whole program here, with the key in the message,
    // before the null row could be used below.
    if (def == nullptr)
        qFatal("no row %s", qPrintable(key));
    // The length is passed along, so the name need not end in a zero byte.
    const QString name =
        QString::fromUtf8(def->Name.data(), static_cast<qsizetype>(def->Name.size()));
    // A row's Name is also the object name of its control. The casts below try one control type
    // after the other, and the first that fits decides how the state is put into words.
    QWidget* control = Control<QWidget>(form, name);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* number = qobject_cast<quavine::TNumberField*>(control))
        return number->text();
    // A list whose items hold their stored values shows its item's text.
    if (auto* list = qobject_cast<QComboBox*>(control))
        return list->itemData(0).isValid() ? list->currentText()
                                           : QString::number(list->currentIndex());
    if (auto* box = qobject_cast<QCheckBox*>(control))
        return box->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    // Whatever gets this far is taken to be a radio group and used without a check. A table row
    // with a new type of control needs its own cast above this line.
    auto* group = qobject_cast<quavine::TRadioGroup*>(control);
    if (group->objectName() != QLatin1String("RemoveStartFrom"))
        return QString::number(group->ItemIndex());
    // The field's own state: the Remove page itself need not be the one showing.
    const bool fieldShown =
        !Control<QWidget>(form, QStringLiteral("RemoveFromPosition"))->isHidden() &&
        !Control<QLabel>(form, QStringLiteral("RemoveFromLabel"))->isHidden();
    return QString::number(group->ItemIndex()) +
           (fieldShown ? QStringLiteral(" field shown") : QStringLiteral(" field hidden"));
}

// Builds a settings file with a single value. "Rename/Digits" with 250 gives "[Rename]", then
// "Digits=250". A key without a slash, such as "Folder", goes under [General]: indexOf gives -1,
// and mid(0) keeps the whole key. The stored bytes go in as they are, so a data row brings its own
// quotes and escapes.
QByteArray IniLine(const QString& key, const QByteArray& stored)
{
    const qsizetype slash = key.indexOf(u'/');
    const QString section = slash < 0 ? QStringLiteral("General") : key.left(slash);
    return '[' + section.toUtf8() + "]\n" + key.mid(slash + 1).toUtf8() + '=' + stored + '\n';
}

// Clicks Exit from within the running program and returns the run's result, which the tests expect
// to be 0. What the run saves is checked after this call.
int EndByExit(TMainForm& form)
{
    return quavine::test::RunUntil(
        form, [&form] { Control<QToolButton>(form, QStringLiteral("ExitBtn"))->click(); });
}

} // namespace

// The tests share no members: each one makes its own folder, box catcher and form. A slot whose
// name ends in _data fills the rows for the slot of the same name, which then runs once for each
// row.
class MainSettingsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aFirstRunShowsAndWritesEveryDefault()
    {
        // Nothing is written into the folder here, so the form starts without a settings file.
        const TSettingsTestFolder folder;
        // The catcher has to exist before the form, as a box may come up while the form is being
        // constructed.
        TBoxCatcher boxes;
        TMainForm form;
        form.show();
        QCOMPARE(Shown(form, QStringLiteral("ActivePage")), QStringLiteral("0 Insert / Add"));
        QCOMPARE(ShownFolder(form), QCoreApplication::applicationDirPath());
        QCOMPARE(EndByExit(form), 0);
        QVERIFY(boxes.Texts.isEmpty());

        const QSettings file = quavine::test::SettingsFile(folder);
        QCOMPARE(file.status(), QSettings::NoError);
        // The number of values a complete save leaves. The test of stored values expects the same
        // 36 after starting from a file with one line, so a setting added to or taken from that
        // count changes both places.
        QCOMPARE(quavine::test::MainValueCount(file), 36);
        QCOMPARE(file.value(QStringLiteral("Folder")).toString(),
                 QCoreApplication::applicationDirPath());
        QCOMPARE(file.value(QStringLiteral("ActivePage")).toString(), QStringLiteral("0"));
        // Walks the table instead of a list kept here, so a new stored row is checked without a
        // change to this test. Rows that are not stored have no key in the file.
        for (const TParamDef& def : ParameterTable()) {
            if (!def.IsStored())
                continue;
            const QVariant value = file.value(KeyOf(def));
            // Numbers and flags have to be written as plain text too. A value in Qt's typed "@"
            // notation would come back with another type.
            QCOMPARE(value.typeId(), QMetaType::QString);
            // A text row takes its first-run value from FirstRunText, any other kind from the
            // number in FirstRun, written in decimal.
            const QString expected = def.Kind == quavine::TParamKind::pkText
                                         ? QString::fromUtf8(quavine::FirstRunText(def))
                                         : QString::number(def.FirstRun);
            QCOMPARE(value.toString(), expected);
        }
        // The first-run values are the table's, not the window layout's (Start 0, no scheme).
        QCOMPARE(file.value(QStringLiteral("Rename/StartAt")).toString(), QStringLiteral("1"));
        QCOMPARE(file.value(QStringLiteral("Copy/Scheme")).toString(), QStringLiteral("0"));
        QCOMPARE(file.value(QStringLiteral("Tags/Template")).toString(),
                 QStringLiteral("{date:%Y-%m-%d} {name}"));
        QCOMPARE(file.value(QStringLiteral("Files/SortBy")).toString(), QStringLiteral("0"));
    }

    // The column "stored" is the raw text after the equals sign, "shown" is what Shown() must
    // return, and "written" is the value read back after the run. "digits above the range", for
    // example, stores 250, shows 100 and writes 100, so a corrected value replaces the bad one in
    // the file.
    void aStoredValueIsShownAndWrittenBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("written");

        QTest::newRow("page 3") << "ActivePage" << QByteArray("3") << "3 Rename"
                                << "3";
        // A number that names no usable page leads to page 2, Remove. That holds above the range
        // (9), below it (-1) and for a page without a node in the tree (4).
        QTest::newRow("page 9") << "ActivePage" << QByteArray("9") << "2 Remove"
                                << "2";
        QTest::newRow("page -1") << "ActivePage" << QByteArray("-1") << "2 Remove"
                                 << "2";
        // Text that is no number gives page 0, unlike a number out of range, which gives page 2.
        QTest::newRow("page abc") << "ActivePage" << QByteArray("abc") << "0 Insert / Add"
                                  << "0";
        // Both the 0x and the $ prefix are accepted in front of a number, and each of these rows
        // reads as 5.
        QTest::newRow("page 0x5") << "ActivePage" << QByteArray("0x5") << "5 Copy"
                                  << "5";
        QTest::newRow("page $5") << "ActivePage" << QByteArray("$5") << "5 Copy"
                                 << "5";
        // Page 4 exists in the notebook's numbering but has no tree node: Rename is page 3 and the
        // next node, Copy, is page 5.
        QTest::newRow("page 4, no node") << "ActivePage" << QByteArray("4") << "2 Remove"
                                         << "2";
        QTest::newRow("page 6") << "ActivePage" << QByteArray("6") << "6 Replace"
                                << "6";
        QTest::newRow("page 7") << "ActivePage" << QByteArray("7") << "7 Case"
                                << "7";
        QTest::newRow("page 8") << "ActivePage" << QByteArray("8") << "8 Tags"
                                << "8";
        // A number field with a range takes the nearest limit, here 100 for 250. The step in the
        // next row has no range and keeps its -7.
        QTest::newRow("digits above the range") << "Rename/Digits" << QByteArray("250") << "100"
                                                << "100";
        QTest::newRow("step without range") << "Rename/Step" << QByteArray("-7") << "-7"
                                            << "-7";
        // An index past the end of these lists selects nothing and is written back as -1. It is
        // not moved to the last item.
        QTest::newRow("scheme beyond the list") << "Rename/Scheme" << QByteArray("6") << "-1"
                                                << "-1";
        QTest::newRow("order beyond the list") << "Rename/StartFrom" << QByteArray("2") << "-1"
                                               << "-1";
        // This group behaves otherwise: 5 is brought down to the last choice, 2, which is also the
        // choice that shows the position field.
        QTest::newRow("remove from 5") << "Remove/StartFrom" << QByteArray("5") << "2 field shown"
                                       << "2";
        // Below the list the same group ends at -1, with no button chosen and the position field
        // hidden.
        QTest::newRow("remove from -3")
            << "Remove/StartFrom" << QByteArray("-3") << "-1 field hidden"
            << "-1";
        QTest::newRow("remove from end")
            << "Remove/StartFrom" << QByteArray("1") << "1 field hidden"
            << "1";
        // A number other than 0 counts as set, and the file is then tidied to 1. The next row's
        // "yes" is no number and counts as not set.
        QTest::newRow("flag 2") << "Copy/CopyNameUnused" << QByteArray("2") << "checked"
                                << "1";
        QTest::newRow("flag yes") << "Copy/CopyNameUnused" << QByteArray("yes") << "unchecked"
                                  << "0";
        // The quotes are needed because QSettings drops blanks around an unquoted value. Leading
        // blanks do not stop the number from being read.
        QTest::newRow("leading blanks") << "Copy/CopyCount" << QByteArray("\"  12\"") << "12"
                                        << "12";
        // A blank after the digits spoils the whole number: the field shows 1, not 12.
        QTest::newRow("trailing blank") << "Copy/CopyCount" << QByteArray("\"12 \"") << "1"
                                        << "1";
        // An empty text is a valid value and stays empty. The empty number in the next row gives
        // 3, the default that randomBytesGiveTheDefaults also finds for Copy/Digits.
        QTest::newRow("empty text") << "Change/ChangeString" << QByteArray() << ""
                                    << "";
        QTest::newRow("empty number") << "Copy/Digits" << QByteArray() << "3"
                                      << "3";
        QTest::newRow("text kept as stored") << "Rename/Separator" << QByteArray("\" _ \"") << " _ "
                                             << " _ ";
        // Escaped twice: four backslashes in this literal are two in the file, and QSettings reads
        // those as one, so the field shows the pattern with a single backslash before the d.
        QTest::newRow("pattern kept")
            << "Replace/Find" << QByteArray("\"^(\\\\d+) - \"") << "^(\\d+) - "
            << "^(\\d+) - ";
        QTest::newRow("replacement kept")
            << "Replace/ReplaceWith" << QByteArray("$2 ${name} $$") << "$2 ${name} $$"
            << "$2 ${name} $$";
        QTest::newRow("regular expression")
            << "Replace/RegularExpression" << QByteArray("1") << "checked"
            << "1";
        QTest::newRow("match case") << "Replace/MatchCase" << QByteArray("1") << "checked"
                                    << "1";
        QTest::newRow("replace all") << "Replace/ReplaceAll" << QByteArray("1") << "checked"
                                     << "1";
        QTest::newRow("case title") << "Case/Mode" << QByteArray("2") << "2"
                                    << "2";
        // "Extension" was a check box: its 1 still means the whole name, its 0 the name alone.
        QTest::newRow("replace extension too, as a check box wrote it")
            << "Replace/Extension" << QByteArray("1") << "Name and extension"
            << "1";
        QTest::newRow("case extension too")
            << "Case/Extension" << QByteArray("1") << "Name and extension"
            << "1";
        QTest::newRow("case extension off") << "Case/Extension" << QByteArray("0") << "Name"
                                            << "0";
        // The value 2 is one that a check box could not have written. It stands for the third item
        // of the list.
        QTest::newRow("case extension alone") << "Case/Extension" << QByteArray("2") << "Extension"
                                              << "2";
        // Past the end, this list has no current item, so its text is empty and -1 is written.
        QTest::newRow("replace extension beyond the list")
            << "Replace/Extension" << QByteArray("3") << ""
            << "-1";
        QTest::newRow("case as it is") << "Case/Mode" << QByteArray("4") << "4"
                                       << "4";
        // Case/Mode is held to its last choice: 9 becomes 4. Below the list, -4 becomes -1, as the
        // row "case below the list" shows.
        QTest::newRow("case beyond the list") << "Case/Mode" << QByteArray("9") << "4"
                                              << "4";
        QTest::newRow("strip accents") << "Case/StripAccents" << QByteArray("1") << "checked"
                                       << "1";
        QTest::newRow("latin letters") << "Case/Latin" << QByteArray("1") << "checked"
                                       << "1";
        QTest::newRow("case below the list") << "Case/Mode" << QByteArray("-4") << "-1"
                                             << "-1";
        QTest::newRow("sort by date taken") << "Files/SortBy" << QByteArray("2") << "Date taken"
                                            << "2";
        QTest::newRow("sort by size") << "Files/SortBy" << QByteArray("3") << "Size"
                                      << "3";
        // The sort order never ends up unchecked in these rows: too large, negative and unreadable
        // values all fall back to Name, written as 0.
        QTest::newRow("sort beyond the list") << "Files/SortBy" << QByteArray("4") << "Name"
                                              << "0";
        QTest::newRow("sort below the list") << "Files/SortBy" << QByteArray("-1") << "Name"
                                             << "0";
        QTest::newRow("sort abc") << "Files/SortBy" << QByteArray("abc") << "Name"
                                  << "0";
        // The words in brackets are marks that the test replaces by real paths, which are known
        // only at run time.
        QTest::newRow("empty folder: the program's") << "Folder" << QByteArray() << "(program)"
                                                     << "(program)";
        QTest::newRow("folder that is gone") << "Folder" << QByteArray("(gone)") << "(root)"
                                             << "(root)";
    }

    void aStoredValueIsShownAndWrittenBack()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QFETCH(QString, written);

        const TSettingsTestFolder folder;
        // Two levels that do not exist, so the parent of the stored folder is missing as well.
        const QString gone = folder.Home() + QStringLiteral("/gone/deeper");
        if (stored == "(gone)")
            stored = gone.toUtf8();
        // The file has to be in place before the form is constructed, because that is when it is
        // read.
        folder.WriteRaw(IniLine(key, stored));

        TBoxCatcher boxes;
        TMainForm form;
        form.show();
        // The folder cases name what they expect by where it comes from.
        if (shown == QLatin1String("(program)")) {
            // One path serves for both columns, as the folder shown is also the one saved.
            shown = written = QCoreApplication::applicationDirPath();
        } else if (shown == QLatin1String("(root)")) {
            // The root comes from the form's own drive list, so it can be asked for only once the
            // form exists.
            shown = written = Root(form);
            // Makes sure that the root shown really lies above the missing folder. The slash is
            // added so that "/mnt/a" does not pass for a parent of "/mnt/ab". The root "/" is
            // taken as it is, since "//" would match nothing.
            QVERIFY(gone.startsWith(shown == QLatin1String("/") ? shown : shown + u'/'));
        }
        QCOMPARE(Shown(form, key), shown);
        QCOMPARE(EndByExit(form), 0);
        // Values out of range or unreadable are corrected without a message.
        QVERIFY(boxes.Texts.isEmpty());

        const QSettings file = quavine::test::SettingsFile(folder);
        QCOMPARE(file.value(key).toString(), written);
        // The value check above cannot tell an empty value from a missing key, since both read as
        // an empty text. The count does, and it also shows that the values absent from the
        // one-line file were added.
        QCOMPARE(quavine::test::MainValueCount(file), 36);
    }

    void anOlderReplacementKeepsItsBackslash_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");

        // Written when a backslash stood for itself: shown as today's syntax says the same.
        QTest::newRow("no version, regular expression")
            << QByteArray("ReplaceWith=\"C:\\\\U$1\"\nRegularExpression=1\n") << "C:\\\\U$1";
        // The file holds the same text as in the row before, where two backslashes are read as
        // one. There the regular expression is on and the backslash is shown doubled. Here the
        // text is plain, so the single one stays.
        QTest::newRow("no version, plain text")
            << QByteArray("ReplaceWith=\"C:\\\\U$1\"\nRegularExpression=0\n") << "C:\\U$1";
        // Version=2 marks a text already in today's syntax, so its backslash is not doubled even
        // though the regular expression is on.
        QTest::newRow("today's version")
            << QByteArray("ReplaceWith=\"\\\\U$1\"\nRegularExpression=1\nVersion=2\n") << "\\U$1";
    }

    void anOlderReplacementKeepsItsBackslash()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);

        const TSettingsTestFolder folder;
        folder.WriteRaw("[Replace]\n" + stored);
        TBoxCatcher boxes;
        {
            // The block ends this form's life before the second one below is constructed.
            TMainForm form;
            form.show();
            QCOMPARE(Shown(form, QStringLiteral("Replace/ReplaceWith")), shown);
            QCOMPARE(EndByExit(form), 0);
        }
        QVERIFY(boxes.Texts.isEmpty());
        const QSettings file = quavine::test::SettingsFile(folder);
        // The version has to be saved along with the converted text. Without it the next start
        // would take the text for an old one and double the backslashes again.
        QCOMPARE(file.value(QStringLiteral("Replace/Version")).toString(), QStringLiteral("2"));
        QCOMPARE(file.value(QStringLiteral("Replace/ReplaceWith")).toString(), shown);
        // Read again, today's file shows the same.
        TMainForm again;
        // Constructing the form is enough to load the file, so this one is neither shown nor run.
        QCOMPARE(Shown(again, QStringLiteral("Replace/ReplaceWith")), shown);
    }

    void valuesOfAnotherTypeAreReportedAndTheOthersStillLoad()
    {
        const TSettingsTestFolder folder;
        // "@Variant" and "@Rect" are QSettings' notation for values that are not text. The good
        // values stand beside them, to show that loading goes on past a bad one in either section.
        folder.WriteRaw("[General]\n"
                        "Folder=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x6QColor)\n"
                        "ActivePage=3\n"
                        "[Rename]\n"
                        "Separator=@Rect(1 2 3 4)\n"
                        "Digits=7\n");
        // The catcher gets the address of this pointer, not the form, since it has to be
        // constructed first. The pointer stays null until the form is complete.
        const QWidget* shownForm = nullptr;
        TBoxCatcher boxes(&shownForm);
        TMainForm form;
        const QString path = folder.FilePath();
        // Both bad values are told in a single box. The section is named for Separator but not for
        // Folder, which lies in [General].
        QCOMPARE(boxes.Texts,
                 QStringList{QStringLiteral("Invalid data type for 'Folder'\n") + path +
                             QStringLiteral(": not a text\n") +
                             QStringLiteral("Invalid data type for 'Separator'\n") + path +
                             QStringLiteral(": not a text (section [Rename])")});
        shownForm = &form;
        form.show();
        QCOMPARE(ShownFolder(form), QCoreApplication::applicationDirPath());
        QCOMPARE(Shown(form, QStringLiteral("ActivePage")), QStringLiteral("3 Rename"));
        QCOMPARE(Shown(form, QStringLiteral("Rename/Digits")), QStringLiteral("7"));
        QCOMPARE(Shown(form, QStringLiteral("Rename/Separator")), QString());
        // The rest of the start-up ran too: the program texts are on, Numbering is gone.
        QCOMPARE(Control<QTreeWidget>(form, QStringLiteral("TreeView"))->topLevelItemCount(), 8);

        // Gives the rejected value a new one by hand, to see that saving replaces the typed entry
        // in the file.
        Control<QLineEdit>(form, QStringLiteral("RenameSeparator"))->setText(QStringLiteral("-"));
        QCOMPARE(EndByExit(form), 0);
        // Still the box from the start: the save adds none.
        QCOMPARE(boxes.Texts.size(), 1);
        const QSettings file = quavine::test::SettingsFile(folder);
        QCOMPARE(file.value(QStringLiteral("Folder")).toString(),
                 QCoreApplication::applicationDirPath());
        QCOMPARE(file.value(QStringLiteral("Rename/Separator")).toString(), QStringLiteral("-"));
        QCOMPARE(file.value(QStringLiteral("Rename/Digits")).toString(), QStringLiteral("7"));
        // An "@" left in the file would mean that one of the typed entries survived the save.
        QVERIFY(!folder.ReadRaw().contains('@'));
    }

    void randomBytesGiveTheDefaults()
    {
        const TSettingsTestFolder folder;
        QByteArray noise(8192, '\0');
        // The fixed seed gives the same bytes in every run, so a failure can be repeated.
        QRandomGenerator random(20240611);
        for (char& byte : noise)
            byte = static_cast<char>(random.bounded(256));
        folder.WriteRaw(noise);

        TBoxCatcher boxes;
        TMainForm form;
        form.show();
        const quavine::TParameters shown = quavine::ReadParameters(form);
        const quavine::TParameters defaults = quavine::FirstRunParameters();
        // Field holds a member pointer of one of several types. std::visit unpacks it, and the
        // same member is compared in both parameter sets. A failing QVERIFY returns from the
        // lambda only, so the loop goes on and reports further differences.
        for (const TParamDef& def : ParameterTable()) {
            std::visit([&](auto member) { QVERIFY(shown.*member == defaults.*member); }, def.Field);
        }
        QCOMPARE(Shown(form, QStringLiteral("ActivePage")), QStringLiteral("0 Insert / Add"));
        QCOMPARE(EndByExit(form), 0);
        // Noise counts as a file without usable values, not as one that cannot be read, so no box
        // comes up.
        QVERIFY(boxes.Texts.isEmpty());
        QCOMPARE(
            quavine::test::SettingsFile(folder).value(QStringLiteral("Copy/Digits")).toString(),
            QStringLiteral("3"));
    }

    // A file that cannot be read is told at the start, once, naming the file and the reason,
    // and the defaults the window shows never replace it.
    void aFileThatCannotBeReadIsToldOnceAndKept()
    {
        const TSettingsTestFolder folder;
        // The padding alone is 16777217 bytes, one more than 16 MiB, and makes the file too large
        // to be accepted. Semicolons start a comment in this format, so size is the only trouble,
        // and ActivePage=3 would show if the file were read after all.
        const QByteArray contents = "[General]\nActivePage=3\n" + QByteArray((1 << 24) + 1, ';');
        folder.WriteRaw(contents);
        TBoxCatcher boxes;
        TMainForm form;
        QCOMPARE(boxes.Texts,
                 QStringList{QStringLiteral("Failed to create key Software\\Belvarn\\Quavine\n") +
                             folder.FilePath() + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(EFBIG))});
        form.show();
        // Page 0 and not the file's 3: nothing was taken from it.
        QCOMPARE(Shown(form, QStringLiteral("ActivePage")), QStringLiteral("0 Insert / Add"));
        QCOMPARE(EndByExit(form), 0);
        QCOMPARE(boxes.Texts.size(), 1);
        // Compares all bytes, as even a harmless rewrite by the save would lose what the user had.
        QCOMPARE(folder.ReadRaw(), contents);
    }

    // A settings file linked to /dev/null keeps nothing, and says nothing.
    void aLinkToTheNullDeviceKeepsNoSettings()
    {
        const TSettingsTestFolder folder;
        // QFile::link does not make missing folders, so the settings folder has to exist first.
        QVERIFY(QDir().mkpath(folder.Folder()));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder.FilePath()));
        TBoxCatcher boxes;
        TMainForm form;
        form.show();
        QCOMPARE(EndByExit(form), 0);
        QVERIFY(boxes.Texts.isEmpty());
        // A save that put a new file in place of the old one would have replaced the link.
        QCOMPARE(QFileInfo(folder.FilePath()).symLinkTarget(), QStringLiteral("/dev/null"));
        // The link must be the only entry, so no temporary or lock file is left beside it.
        QCOMPARE(folder.FolderEntries(), QStringList{QStringLiteral("Quavine.conf")});
        // Looks at the device itself, which a process with enough rights could have replaced by a
        // plain file when saving through the link.
        struct stat null = {};
        QVERIFY(::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode));
    }

    // A stored folder that exists but cannot be listed is treated like a missing one: the
    // nearest folder above it that can be read is shown, the box comes once, and that folder
    // is what the run writes back. Root reads every folder, so the test drops the capabilities
    // that let it.
    void aStoredFolderThatCannotBeReadShowsTheNearestAbove()
    {
        const TSettingsTestFolder folder;
        const QString open = folder.Home() + QStringLiteral("/open");
        const QString locked = open + QStringLiteral("/locked");
        QVERIFY(QDir().mkpath(locked + QStringLiteral("/inner")));
        folder.WriteRaw("[General]\nFolder=" + locked.toUtf8() + "\n");
        const quavine::test::TPermissionsApply permissions;
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        // If the folder can still be listed, the case cannot be set up, and the test is skipped
        // instead of failing.
        if (!quavine::test::TPermissionsApply::Refuses(QFile::encodeName(locked)))
            QSKIP("this process lists folders without a read permission");

        TBoxCatcher boxes;
        {
            TMainForm form;
            // The box is there as soon as the form is constructed, before it is shown.
            QCOMPARE(boxes.Texts, QStringList{QStringLiteral("Cannot read the folder ") + locked +
                                              QStringLiteral(": ") +
                                              QString::fromLocal8Bit(std::strerror(EACCES))});
            form.show();
            QCOMPARE(ShownFolder(form), open);
            // The mount chosen again shows the folder shown, not the one that failed.
            auto* drive = Control<quavine::TDriveSelector>(form, QStringLiteral("Drive"));
            // Sends the signal that the drive list gives when the user picks an item, here the one
            // already chosen.
            Q_EMIT drive->activated(drive->currentIndex());
            QCOMPARE(ShownFolder(form), open);
            QCOMPARE(EndByExit(form), 0);
        }
        // Neither the second choice of the mount nor the save repeated the message.
        QCOMPARE(boxes.Texts.size(), 1);
        // Gives the owner access again. A folder that cannot be listed could not be removed
        // together with the folder inside it.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
        QCOMPARE(quavine::test::SettingsFile(folder).value(QStringLiteral("Folder")).toString(),
                 open);
    }

    void aFailedSaveIsReportedAfterTheWindowHasGone()
    {
        const TSettingsTestFolder folder;
        // A file where the settings folder should be: the folder can never be made.
        {
            // The inner block closes the file, and what remains is an empty plain file at the
            // folder's path.
            QFile blocker(folder.Folder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QWidget* shownForm = nullptr;
        TBoxCatcher boxes(&shownForm);
        TMainForm form;
        // From here on the catcher can see the form and record whether it is visible when a box
        // comes up.
        shownForm = &form;
        form.show();
        // The blocked path raises nothing at the start. It is told when the save fails.
        QVERIFY(boxes.Texts.isEmpty());
        QCOMPARE(EndByExit(form), 0);
        QCOMPARE(boxes.Texts,
                 QStringList{QStringLiteral("Failed to create key Software\\Belvarn\\Quavine\n") +
                             folder.Folder() + QStringLiteral(": ") +
                             QString::fromLocal8Bit(std::strerror(ENOTDIR))});
        // One box, and the form was no longer visible when it came.
        QCOMPARE(boxes.WindowVisible, QList<bool>{false});
        // The save must not clear its way by removing the file that blocks it.
        QVERIFY(QFileInfo(folder.Folder()).isFile());
    }
};

// Makes the application object and runs the slots. The .moc include below is needed because a
// class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(MainSettingsTest)
#include "MainSettingsTest.moc"
