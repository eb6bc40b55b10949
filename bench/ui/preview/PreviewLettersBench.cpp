// The plan of letter changes on 100,000 selected files (or `--files N`), two thirds of them
// named in Greek, Cyrillic or Chinese and Japanese, with the Preview open:
//  - Replace, regular expression "^(.*)$" with "\U$1": a keystroke in Replace with, up to the new
//    plan in the first status panel, against the executor computing the same names alone;
//  - Case, "Latin letters" on: a change of the letter case up to the new plan, against the
//    executor alone, once every name's transliteration is known; the first plan, which learns
//    them, is reported apart;
//  - the cost of "Latin letters" and "Strip accents" on names of ASCII alone: the executor with
//    the option on against the same page with it off, and the transliteration of 100,000 such
//    names against copying them.
// Usage: PreviewLettersBench [rounds] [--files N]

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "bench/support/BenchWindow.h"
#include "engine/fs/AcceptingFileSystem.h"
#include "engine/fs/FolderEntries.h"
#include "engine/names/Transliteration.h"
#include "engine/run/Executor.h"
#include "engine/run/Plan.h"
#include "ui/preview/PlanController.h"
#include "ui/preview/PlanTexts.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quavine;
using quavine::bench::Control;
using quavine::bench::Duration;
using quavine::bench::LoadAverage;
using quavine::bench::MsSince;
using quavine::bench::RatioResult;
using quavine::bench::Result;
using quavine::bench::TClock;
using quavine::bench::TimeResult;
using quavine::bench::TLimit;
using quavine::bench::TScratch;

// The first panel against the engine computing the same names alone, and its own time.
constexpr TLimit PanelRatio{3};
constexpr TLimit PanelTime{300, "ms"};
// ASCII names with the transliteration on against off: a filter makes the option cost nothing
// measurable.
constexpr TLimit AsciiRatio{1.10};

namespace {

/// One name in three of ASCII, the others of Greek, Cyrillic or Chinese and Japanese, each with
/// its number; with `ascii`, every name of ASCII (only computed, never made).
std::string NameOf(int n, bool ascii)
{
    static const char* const Scripts[] = {"Αθήνα παραλία ", "Москва центр ",    "東京タワー 夜景 ",
                                          "Θεσσαλονίκη ",   "Санкт-Петербург ", "北京 故宫 "};
    static const char* const Extensions[] = {".jpg", ".png", ".mp4"};
    if (ascii || n % 3 == 0)
        return "IMG_" + std::to_string(n) + Extensions[n % 3];
    return std::string(Scripts[(n / 3) % 6]) + std::to_string(n) + Extensions[n % 3];
}

void MakeNames(const std::string& folder, int count, bool ascii)
{
    std::filesystem::create_directories(folder);
    for (int n = 0; n < count; ++n) {
        const std::string name = NameOf(n, ascii);
        const int fd = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot make " + name);
        ::close(fd);
    }
}

struct TArguments
{
    int Rounds = 5;
    int Files = 100'000;
};

TArguments ReadArguments(int argc, char** argv)
{
    TArguments arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            arguments.Files = std::max(1, std::atoi(argv[++i]));
        else
            arguments.Rounds = std::max(1, std::atoi(argv[i]));
    }
    return arguments;
}

/// The best time of `rounds` runs of the executor alone on `input`.
double EngineAlone(const TExecuteInput& input, int rounds)
{
    TAcceptingFileSystem yes;
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const auto start = TClock::now();
        ExecuteWith(input, yes, TRunHooks{});
        best = std::min(best, MsSince(start));
    }
    return best;
}

/// The window with every file of `folder` selected and the Preview open.
class TBenchWindow
{
public:
    explicit TBenchWindow(const std::string& folder)
    {
        m_form.show();
        QApplication::processEvents();
        Control<TFolderList>(m_form, "Directory").SetFolder(folder);
        QApplication::processEvents();
        auto& files = Control<TFileListView>(m_form, "Files");
        while (files.Reading())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        files.SelectAll();
        Control<TPreviewWindow>(m_form, "PreviewWindow").Open();
        auto& plans = *m_form.findChild<TPlanController*>();
        // Connected last: the first panel and the Preview's model have taken the plan by then.
        QObject::connect(&plans, &TPlanController::PlanShown, &m_form, [this] {
            ++m_shown;
            m_shownAt = TClock::now();
        });
    }

    TMainForm& Form() { return m_form; }
    TFileListView& Files() { return Control<TFileListView>(m_form, "Files"); }

    void ShowPage(const char* node)
    {
        QTreeWidget& tree = Control<QTreeWidget>(m_form, "TreeView");
        tree.setCurrentItem(tree.findItems(QString::fromLatin1(node), Qt::MatchExactly).first());
    }

    /// Milliseconds from `change` to the plan shown in the first panel with `summary`.
    double TimeToPanel(const std::function<void()>& change, const QString& summary)
    {
        const int before = m_shown;
        const auto start = TClock::now();
        change();
        auto& panel = Control<QLabel>(m_form, "StatusPanel0");
        while ((m_shown == before || panel.text() != summary) && MsSince(start) < 60'000)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        if (panel.text() != summary)
            std::fprintf(stderr, "check failed: summary %s, not %s\n", qPrintable(panel.text()),
                         qPrintable(summary));
        return std::chrono::duration<double, std::milli>(m_shownAt - start).count();
    }

    /// The summary that the plan of `input` gives, as the first panel shows it.
    QString Expected(const TExecuteInput& input)
    {
        const auto shared = Files().SharedNames();
        const TFolderIndex index(ReadFolderEntries(input.Folder), shared);
        return SummaryText(MakePlan(input, index, shared));
    }

private:
    TMainForm m_form;
    int m_shown = 0;
    TClock::time_point m_shownAt = TClock::now();
};

void TypeKey(QWidget& field, bool add)
{
    field.setFocus();
    QKeyEvent press(QEvent::KeyPress, add ? Qt::Key_Y : Qt::Key_Backspace, Qt::NoModifier,
                    add ? QStringLiteral("y") : QString());
    QApplication::sendEvent(&field, &press);
}

} // namespace

int main(int argc, char** argv)
{
    const TArguments arguments = ReadArguments(argc, argv);
    const int rounds = arguments.Rounds;
    const int count = arguments.Files;
    const quavine::bench::TWindowHome home;
    const TScratch scratch;
    QApplication application(argc, argv);
    const std::string mixed = scratch / "mixed";
    MakeNames(mixed, count, false);

    TBenchWindow window(mixed);
    TExecuteInput input;
    input.Folder = mixed;
    const auto shownNames = window.Files().SharedNames();
    input.Names = *shownNames;
    const std::vector<std::uint8_t> selected(input.Names.size(), 1);
    input.Selected = selected;
    if (window.Files().Count() != count)
        std::fprintf(stderr, "check failed: the window lists every file\n");

    // Replace with \U$1: a keystroke grows and shrinks the text after the group.
    window.ShowPage("Replace");
    Control<QCheckBox>(window.Form(), "ReplaceRegularExpression").setChecked(true);
    auto& with = Control<QLineEdit>(window.Form(), "ReplaceWith");
    with.setText(QStringLiteral("\\U$1x"));
    Control<QLineEdit>(window.Form(), "ReplaceFind").setText(QStringLiteral("^(.*)$"));
    input.Operation = opReplace;
    input.Parameters = FirstRunParameters();
    input.Parameters.ReplaceFind = "^(.*)$";
    input.Parameters.ReplaceRegularExpression = true;
    double upperPanel = 1e300;
    double upperAlone = 1e300;
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool add = round % 2 == 0;
        input.Parameters.ReplaceWith = add ? "\\U$1xy" : "\\U$1x";
        upperAlone = std::min(upperAlone, EngineAlone(input, 1));
        upperPanel = std::min(
            upperPanel, window.TimeToPanel([&] { TypeKey(with, add); }, window.Expected(input)));
    }

    // Case with Latin letters: the first plan learns every name's transliteration.
    window.ShowPage("Case");
    auto& lower = Control<QRadioButton>(window.Form(), "CaseModeLower");
    auto& upper = Control<QRadioButton>(window.Form(), "CaseModeUpper");
    lower.click();
    input.Operation = opCase;
    input.Parameters = FirstRunParameters();
    input.Parameters.CaseLatin = true;
    input.Parameters.CaseMode = cmLower;
    const QString firstSummary = window.Expected(input);
    // The plan just computed for the summary learnt the names; they are forgotten only by a new
    // process, so the first plan's cost is that of the executor's first pass, taken here on
    // names of another number.
    TExecuteInput fresh = input;
    std::vector<std::string> freshNames;
    for (const std::string& name : input.Names)
        freshNames.push_back("x" + name);
    fresh.Names = freshNames;
    const double firstAlone = EngineAlone(fresh, 1);
    window.TimeToPanel([&] { Control<QCheckBox>(window.Form(), "CaseLatin").click(); },
                       firstSummary);
    double latinPanel = 1e300;
    double latinAlone = 1e300;
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool toUpper = round % 2 == 0;
        input.Parameters.CaseMode = toUpper ? cmUpper : cmLower;
        latinAlone = std::min(latinAlone, EngineAlone(input, 1));
        latinPanel =
            std::min(latinPanel, window.TimeToPanel([&] { (toUpper ? upper : lower).click(); },
                                                    window.Expected(input)));
    }

    // Names of ASCII alone: the options against none.
    TExecuteInput plain;
    plain.Folder = mixed;
    std::vector<std::string> asciiNames;
    for (int n = 0; n < count; ++n)
        asciiNames.push_back(NameOf(n, true));
    plain.Names = asciiNames;
    plain.Selected = selected;
    plain.Operation = opCase;
    plain.Parameters = FirstRunParameters();
    plain.Parameters.CaseMode = cmAsItIs;
    const double asciiWithout = EngineAlone(plain, rounds);
    plain.Parameters.CaseLatin = true;
    const double asciiLatin = EngineAlone(plain, rounds);
    plain.Parameters.CaseLatin = false;
    plain.Parameters.CaseStripAccents = true;
    const double asciiStrip = EngineAlone(plain, rounds);
    double filterMs = 1e300;
    double copyMs = 1e300;
    std::size_t bytes = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = TClock::now();
        for (const std::string& name : plain.Names)
            bytes += LatinLetters(name).size();
        filterMs = std::min(filterMs, MsSince(start));
        start = TClock::now();
        for (const std::string& name : plain.Names)
            bytes += std::string(name).size();
        copyMs = std::min(copyMs, MsSince(start));
    }
    if (bytes == 0)
        std::fprintf(stderr, "check failed: names were read\n");

    const std::string counted = std::to_string(count);
    std::printf("%s files selected, 2/3 Greek, Cyrillic or CJK, best of %d rounds\n",
                counted.c_str(), rounds);
    std::printf("%-62s %8.1f ms\n", "\\U$1: keystroke to plan in the first panel", upperPanel);
    std::printf("%-62s %8.1f ms\n", "\\U$1: executor computing the same names alone", upperAlone);
    std::printf("%-62s %8.1f ms\n", "Latin letters: executor's first pass (names not yet known)",
                firstAlone);
    std::printf("%-62s %8.1f ms\n", "Latin letters: change to plan in the first panel", latinPanel);
    std::printf("%-62s %8.1f ms\n", "Latin letters: executor alone, names known", latinAlone);
    std::printf("%-62s %8.1f ms\n", "ASCII names, Case as it is: executor, no option",
                asciiWithout);
    std::printf("%-62s %8.1f ms\n", "ASCII names, Case as it is: executor, Latin letters",
                asciiLatin);
    std::printf("%-62s %8.1f ms\n", "ASCII names, Case as it is: executor, Strip accents",
                asciiStrip);
    std::printf("%-62s %8.1f ms\n", "ASCII names: Latin letters of each name", filterMs);
    std::printf("%-62s %8.1f ms\n", "ASCII names: a copy of each name", copyMs);
    const std::string bench = "PreviewLettersBench";
    RatioResult(bench, "\\U$1 first panel " + counted, upperPanel, upperAlone, " engine",
                PanelRatio);
    TimeResult(bench, "\\U$1 first panel's time " + counted, upperPanel, PanelTime);
    RatioResult(bench, "Latin letters first panel " + counted, latinPanel, latinAlone, " engine",
                PanelRatio);
    TimeResult(bench, "Latin letters first panel's time " + counted, latinPanel, PanelTime);
    Result(bench, "Latin letters first pass " + counted, Duration(firstAlone), "", NAN, "",
           std::nullopt);
    RatioResult(bench, "ASCII names with Latin letters " + counted, asciiLatin, asciiWithout,
                " without", AsciiRatio);
    std::printf("load at the end: %s\n", LoadAverage().c_str());
    return 0;
}
