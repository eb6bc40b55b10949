/*
 * Tests how lists of run steps are stored in the settings file and in preset files, and what
 * becomes of values, lists, files and folders that cannot be used. The helpers build steps that
 * differ from the first-run values and compare them field by field, so a value lost on the way
 * shows up. A fresh settings folder exists before a test function creates its stores. Save and
 * Remove return something that tests true on failure, so checks for success negate them.
 */
#include "settings/StepsSettings.h"

#include "engine/names/Parameters.h"
#include "settings/PresetStore.h"
#include "tests/settings/fixtures/SettingsTestFolder.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quavine;

namespace {

/// A step of `page` whose every parameter differs from its first-run value.
TRunStep Unusual(std::int32_t page)
{
    TRunStep step;
    step.Operation = page;
    step.On = page % 2 == 0;
    for (const TParamDef& def : ParameterTable()) {
        if (def.Page != page)
            continue;
        // VisitField calls the function that fits the parameter's type. The text holds an equals
        // sign, a backslash, quotes and a semicolon, which have a meaning in INI files and come
        // back whole only if escaped or quoted.
        VisitField(
            step.Parameters, def,
            [&](std::string& value) { value = std::string(def.Name) + " = \\ \"x\";\u00e9"; },
            [&](std::int32_t& value) {
                // A choice takes its highest value and a number with a range takes one below the
                // top, so 0 to 9 gives 8. Equal limits give -7, which also tests a negative
                // number.
                value = def.Kind == TParamKind::pkChoice ? def.MaxValue
                        : def.MinValue == def.MaxValue   ? -7
                                                         : def.MaxValue - 1;
            },
            [&](bool& value) { value = def.FirstRun == 0; });
    }
    return step;
}

// The order fixes the stored step numbers, which count from 1. The raw lines expected below and
// steps[4] in the preset test depend on it.
std::vector<TRunStep> EveryStepPage()
{
    std::vector<TRunStep> steps;
    for (const std::int32_t page :
         {opInsert, opChange, opRemove, opRename, opReplace, opCase, opTags})
        steps.push_back(Unusual(page));
    return steps;
}

/// Every parameter of the step's page compared, by its name for a readable failure.
bool SameStep(const TRunStep& a, const TRunStep& b)
{
    if (a.Operation != b.Operation || a.On != b.On)
        return false;
    // A difference clears this flag but the loop goes on, so one failing run names all the
    // parameters that differ.
    bool same = true;
    for (const TParamDef& def : ParameterTable()) {
        if (def.Page != a.Operation)
            continue;
        VisitField(
            a.Parameters, def,
            [&](const std::string& value) {
                std::string other;
                // The value's type is known only inside the callback, so a second visit with the
                // same def fetches b's value; the functions for the other types do nothing.
                VisitField(
                    b.Parameters, def, [&](const std::string& v) { other = v; },
                    [](std::int32_t) {}, [](bool) {});
                if (value != other) {
                    qWarning("%s: %s != %s", def.Name.data(), value.c_str(), other.c_str());
                    same = false;
                }
            },
            [&](std::int32_t value) {
                std::int32_t other = 0;
                VisitField(
                    b.Parameters, def, [](const std::string&) {},
                    [&](std::int32_t v) { other = v; }, [](bool) {});
                if (value != other) {
                    qWarning("%s: %d != %d", def.Name.data(), value, other);
                    same = false;
                }
            },
            [&](bool value) {
                bool other = false;
                VisitField(
                    b.Parameters, def, [](const std::string&) {}, [](std::int32_t) {},
                    [&](bool v) { other = v; });
                if (value != other) {
                    qWarning("%s: %d != %d", def.Name.data(), value, other);
                    same = false;
                }
            });
    }
    return same;
}

// Replaces the file at `path` and makes its folder if needed. A failed check returns from this
// helper alone, so the caller runs on with the test marked failed.
void WriteFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

} // namespace

class StepsSettingsTest : public QObject
{
    Q_OBJECT

private:
    // Qt Test calls init before and cleanup after each test function, so no settings pass from one
    // to the next. The constructor sets XDG_CONFIG_HOME and must therefore run before a store is
    // created.
    std::unique_ptr<test::TSettingsTestFolder> m_folder;

private Q_SLOTS:
    void init() { m_folder = std::make_unique<test::TSettingsTestFolder>(); }
    void cleanup() { m_folder.reset(); }

    void everyPageKeepsEveryValue()
    {
        const std::vector<TRunStep> steps = EveryStepPage();
        {
            // The block ends the writing store before the file is read, so the checks see what
            // reached the disk.
            TSettingsStore store;
            WriteSteps(store, steps);
            store.Commit();
        }
        // Seven steps give size=7, and step 5 is Replace, page 6. Even pages were switched on and
        // odd ones off, hence On=1 for step 1 and On=0 for step 2.
        const QByteArray raw = m_folder->ReadRaw();
        // Written as settings arrays are, with the pages' own value names and the free texts.
        for (const char* line :
             {"[Steps]\n", "size=7\n", "1\\Page=0\n", "1\\On=1\n", "2\\On=0\n", "5\\Page=6\n",
              "5\\Find=", "5\\ReplaceWith=", "5\\RegularExpression=1\n", "6\\Mode=4\n",
              "7\\Template=", "3\\FromPosition=", "1\\String=", "4\\Name="})
            QVERIFY2(raw.contains(line), line);
        const TSettingsStore store;
        const TStepsRead read = ReadSteps(store);
        QVERIFY2(read.Messages.isEmpty(), qPrintable(read.Messages.join(u'\n')));
        QCOMPARE(read.Steps.size(), steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i)
            QVERIFY2(SameStep(read.Steps[i], steps[i]), OperationName(steps[i].Operation));
    }

    void badValuesFallBackAndBadPagesAreDropped()
    {
        // Step 1 has two bad values beside a good Find, step 2 a number that is not accepted as a
        // step's page, step 3 a word for its page, and step 4 a negative count beside a position
        // written $7, which reads as 7.
        m_folder->WriteRaw("[Steps]\n"
                           "size=4\n"
                           "1\\Page=6\n1\\Extension=9\n1\\Find=keep\n1\\ReplaceAll=x\n"
                           "2\\Page=5\n"
                           "3\\Page=banana\n"
                           "4\\Page=2\n4\\HowMuch=-3\n4\\FromPosition=$7\n4\\On=0\n");
        const TSettingsStore store;
        const TStepsRead read = ReadSteps(store);
        QCOMPARE(read.Steps.size(), std::size_t{2});
        const TParameters firstRun = FirstRunParameters();
        QCOMPARE(read.Steps[0].Operation, opReplace);
        QCOMPARE(read.Steps[0].Parameters.ReplaceFind, std::string("keep"));
        QCOMPARE(read.Steps[0].Parameters.ReplaceExtension, firstRun.ReplaceExtension);
        QCOMPARE(read.Steps[0].Parameters.ReplaceAll, firstRun.ReplaceAll);
        QCOMPARE(read.Steps[1].Operation, opRemove);
        QCOMPARE(read.Steps[1].Parameters.RemoveHowMuch, firstRun.RemoveHowMuch);
        QCOMPARE(read.Steps[1].Parameters.RemoveFromPosition, 7);
        QVERIFY(!read.Steps[1].On);
        // Two values fell back, two steps were dropped: a line for each, naming the step.
        QCOMPARE(read.Messages.size(), 5);
        // The five messages are for Extension, ReplaceAll and HowMuch, which fell back, and for
        // steps 2 and 3, which were dropped. They use the stored numbers: Remove is step 4 here
        // but read.Steps[1] in the result.
        QVERIFY(read.Messages[0].contains(QStringLiteral("step 1 (Replace)")));
        QVERIFY(read.Messages.join(u'\n').contains(QStringLiteral("step 2: page")));
        QVERIFY(read.Messages.join(u'\n').contains(QStringLiteral("step 3: page")));
        QVERIFY(read.Messages.join(u'\n').contains(QStringLiteral("step 4 (Remove)")));
    }

    void aSizeNoListCanHaveReadsNothing()
    {
        // 2147483648 is one above the largest signed 32-bit number, and 65 one above the size
        // accepted below. The file has a good step 1 each time, so the empty result is due to the
        // size alone.
        for (const QByteArray size :
             {"2147483648", "2147483647", "-1", "65", "many", "@Invalid()"}) {
            m_folder->WriteRaw("[Steps]\nsize=" + size + "\n1\\Page=0\n");
            const TSettingsStore store;
            const TStepsRead read = ReadSteps(store);
            QVERIFY2(read.Steps.empty(), size.constData());
            QCOMPARE(read.Messages.size(), 1);
        }
        // The one page stands at the last step, so the reader has to go through all 64 to find it.
        m_folder->WriteRaw("[Steps]\nsize=64\n64\\Page=0\n");
        const TSettingsStore store;
        // 63 steps of no page are dropped, the 64th is read.
        QCOMPARE(ReadSteps(store).Steps.size(), std::size_t{1});
    }

    void presetsAreSavedListedLoadedAndDeleted()
    {
        const TPresetStore presets;
        QCOMPARE(presets.Folder(), m_folder->Home() + QStringLiteral("/Belvarn/Quavine/Presets"));
        const std::vector<TRunStep> steps = EveryStepPage();
        // Names that are awkward as file names: a pair differing only in case, a slash, the parent
        // folder, a hidden name, a percent sign and a long one. Names() must give them back
        // exactly.
        const QStringList names{QStringLiteral("Holiday"), QStringLiteral("holiday"),
                                QStringLiteral("a/b"),     QStringLiteral(".."),
                                QStringLiteral(".hidden"), QStringLiteral("~saving-x"),
                                QStringLiteral("50% off"), QString(70, u'x')};
        // The description contains the name, so loading holiday below also proves that Holiday's
        // file was not read instead.
        for (const QString& name : names)
            QVERIFY2(!presets.Save(name, steps, "for " + name.toStdString()), qPrintable(name));
        QStringList listed = presets.Names();
        listed.sort();
        QStringList expected = names;
        expected.sort();
        QCOMPARE(listed, expected);
        // Every file stays inside the folder, and no two differ only in case.
        QStringList files = QDir(presets.Folder()).entryList(QDir::Files | QDir::Hidden);
        // Eight names make eight files directly in the folder: a/b made no sub-folder, and holiday
        // did not overwrite Holiday.
        QCOMPARE(files.size(), names.size());
        QStringList lower;
        for (const QString& file : files)
            lower.append(file.toLower());
        lower.removeDuplicates();
        QCOMPARE(lower.size(), files.size());

        QString problem;
        const std::optional<TPreset> holiday = presets.Load(QStringLiteral("holiday"), problem);
        QVERIFY2(holiday, qPrintable(problem));
        QCOMPARE(holiday->Description, std::string("for holiday"));
        QCOMPARE(holiday->Steps.Steps.size(), steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i)
            QVERIFY(SameStep(holiday->Steps.Steps[i], steps[i]));

        // Saved over with a shorter list: nothing of the longer one is left.
        QVERIFY(!presets.Save(QStringLiteral("holiday"), std::vector<TRunStep>{steps[4]}));
        const std::optional<TPreset> again = presets.Load(QStringLiteral("holiday"), problem);
        QVERIFY(again);
        QCOMPARE(again->Steps.Steps.size(), std::size_t{1});
        QCOMPARE(again->Description, std::string());
        QFile file(presets.Folder() + u'/' + TPresetStore::FileName(QStringLiteral("holiday")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The old list had a Page for step 2. Finding none shows that the file was replaced, not
        // merely given a smaller size.
        QVERIFY(!file.readAll().contains("2\\Page"));

        // A file named by hand, or left by a save cut short, is no preset it could not load.
        WriteFile(presets.Folder() + QStringLiteral("/Mine.conf"), "[Steps]\nsize=0\n");
        WriteFile(presets.Folder() + QStringLiteral("/~saving-x.conf"), "[Steps]\nsize=0\n");
        QVERIFY(!presets.Names().contains(QStringLiteral("Mine")));
        // The preset saved as ~saving-x is still counted, while the raw file of that name is not.
        QCOMPARE(presets.Names().size(), names.size());

        QVERIFY(!presets.Remove(QStringLiteral("Holiday")));
        QVERIFY(!presets.Exists(QStringLiteral("Holiday")));
        QVERIFY(presets.Exists(QStringLiteral("holiday")));

        // Names no file name can hold are refused with a reason, and nothing is written.
        QVERIFY(QFile::remove(presets.Folder() + QStringLiteral("/Mine.conf")));
        QVERIFY(QFile::remove(presets.Folder() + QStringLiteral("/~saving-x.conf")));
        const qsizetype before =
            QDir(presets.Folder()).entryList(QDir::Files | QDir::Hidden).size();
        QVERIFY(presets.Save(QString(), steps));
        // The 160 bytes would fit the usual 255-byte limit for a file name, but at three
        // characters for each escaped byte they make 480, which does not.
        QVERIFY(presets.Save(QString(80, QChar(0x00E9)), steps)); // 160 bytes, 480 escaped
        QCOMPARE(QDir(presets.Folder()).entryList(QDir::Files | QDir::Hidden).size(), before);
    }

    void aDamagedPresetLoadsNothing()
    {
        const TPresetStore presets;
        // Serves as the target of the link below. It still loads at the end, so the link is
        // refused for being a link.
        QVERIFY(!presets.Save(QStringLiteral("good"), EveryStepPage()));
        const QString folder = presets.Folder();
        struct TCase
        {
            const char* Name;
            QByteArray Data;
        };
        // The garbage has an explicit length because its first byte is zero, where a C string
        // would end. The last case is a list of no steps followed by 2 << 20 = 2097152 blanks, so
        // it tests length, not syntax.
        const TCase cases[] = {
            {"nolist", "[Other]\nx=1\n"},
            {"garbage", QByteArray("\x00\xff\xfe[[[=\n", 9)},
            {"hugesize", "[Steps]\nsize=2147483648\n"},
            {"huge", "[Steps]\nsize=0\n" + QByteArray(2 << 20, ' ')},
        };
        QString problem;
        for (const TCase& c : cases) {
            WriteFile(folder + u'/' + QLatin1String(c.Name) + QStringLiteral(".conf"), c.Data);
            // Without this, the reason left by the case before would satisfy the check that a
            // reason was given.
            problem.clear();
            QVERIFY2(!presets.Load(QLatin1String(c.Name), problem), c.Name);
            QVERIFY2(!problem.isEmpty(), c.Name);
        }
        // A FIFO is never opened, so never waited on.
        const QByteArray fifo = QFile::encodeName(folder + QStringLiteral("/fifo.conf"));
        // Opening a FIFO for reading normally blocks until a writer comes, and none comes here.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        QVERIFY(!presets.Load(QStringLiteral("fifo"), problem));
        // A link in a preset's place is not followed.
        QVERIFY(QFile::link(folder + QStringLiteral("/good.conf"),
                            folder + QStringLiteral("/link.conf")));
        QVERIFY(!presets.Load(QStringLiteral("link"), problem));
        QVERIFY(presets.Load(QStringLiteral("good"), problem));
    }

    void aFolderThatIsALinkOrNotTheUsersIsRefused()
    {
        const TPresetStore presets;
        const QString folder = presets.Folder();
        const QString elsewhere = m_folder->Home() + QStringLiteral("/elsewhere");
        QVERIFY(QDir().mkpath(elsewhere));
        // Makes just the parent, so that the link can take the place of the preset folder itself.
        QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
        QVERIFY(QFile::link(elsewhere, folder));
        QString problem;
        QVERIFY(presets.Save(QStringLiteral("x"), EveryStepPage()));
        QVERIFY(presets.Names(&problem).isEmpty());
        QVERIFY(problem.contains(QStringLiteral("link")));
        QVERIFY(QDir(elsewhere).isEmpty());
        // Removes the link and not its target, so the next Save can make a real folder there.
        QVERIFY(QFile::remove(folder));

        QVERIFY(!presets.Save(QStringLiteral("x"), EveryStepPage()));
        // For other users the test ends here as skipped, after the link checks have run.
        if (::geteuid() != 0)
            QSKIP("only root can give the folder to another user");
        // File permissions do not keep root out, so the refusals below have to come from a look at
        // the folder's owner.
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 12345, 12345), 0);
        QVERIFY(!presets.Load(QStringLiteral("x"), problem));
        QVERIFY(problem.contains(QStringLiteral("not yours")));
        QVERIFY(presets.Save(QStringLiteral("y"), EveryStepPage()));
    }
};

QTEST_GUILESS_MAIN(StepsSettingsTest)
#include "StepsSettingsTest.moc"
