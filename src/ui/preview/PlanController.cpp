#include "ui/preview/PlanController.h"

#include "engine/fs/FolderEntries.h"
#include "engine/names/Replace.h"
#include "engine/names/Template.h"
#include "ui/preview/PlanTexts.h"
#include "ui/widgets/NumberField.h"
#include "ui/widgets/ParameterFields.h"
#include "ui/widgets/RadioGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <utility>

namespace quavine {
namespace {

// Changes made in one pass of the event loop (a page shown with its fields filled, a selection
// and its focus) are planned once; a keystroke after that stops the plan in the making anyway.
constexpr int DebounceMs = 0;

// Plans of fewer rows are freed where they are let go of, in less than a millisecond.
constexpr std::size_t FreeAwayRows = 10'000;

QString ProblemOf(const TPlanInput& input)
{
    if (input.Operation == opTags) {
        const TNameTemplate nameTemplate(input.Parameters.TagsTemplate);
        if (nameTemplate.Error())
            return TemplateErrorText(*nameTemplate.Error(), input.Parameters.TagsTemplate);
        return input.Waiting;
    }
    if (input.Operation != opReplace)
        return {};
    const std::optional<TReplaceError> error = ValidateReplace(input.Parameters);
    return error ? ReplaceErrorText(*error, input.Parameters) : QString();
}

/// A plan whose texts cannot run has nothing to count, so the problem is all there is to say; a
/// run's report still says that nothing was done.
QString WithProblem(const QString& line, const TPlan& plan, const QString& problem)
{
    if (problem.isEmpty())
        return line;
    return plan.Done() ? line + QStringLiteral(" \u00b7 ") + problem : problem;
}

} // namespace

TPlanController::TPlanController(std::function<TPlanInput()> read, QObject* parent)
    : QObject(parent), m_read(std::move(read)), m_current(std::make_shared<const TPlan>())
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(DebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &TPlanController::Start);
}

TPlanController::~TPlanController()
{
    m_stop.request_stop();
}

bool TPlanController::IsBusy() const
{
    return m_debounce.isActive() || m_jobs.Busy();
}

void TPlanController::Changed()
{
    // Whatever was being made is out of date from now on.
    m_stop.request_stop();
    ++m_generation;
    m_debounce.start();
}

void TPlanController::FolderChanged()
{
    ++m_folderGeneration;
    m_nameSnapshot.reset();
    m_index.reset();
    Changed();
}

void TPlanController::ShowReport(TPlan report)
{
    m_stop.request_stop();
    m_debounce.stop();
    ++m_generation;
    // The run read the texts the window still holds: its controls are blocked while it runs.
    const QString problem = report.RefusedAsWhole ? ProblemOf(m_read()) : QString();
    Show(std::make_shared<const TPlan>(std::move(report)), true, problem);
}

void TPlanController::DropPlanInMaking()
{
    m_stop.request_stop();
    m_debounce.stop();
    ++m_generation;
}

void TPlanController::WatchParameterFields(const QWidget& form)
{
    for (const TParamDef& def : ParameterTable()) {
        QWidget* control = FindParameterControl(form, def);
        if (auto* field = qobject_cast<TNumberField*>(control)) {
            // A number field is read as Execute reads it, so its text counts keystroke by
            // keystroke, before the field is left.
            if (auto* edit = field->findChild<QLineEdit*>())
                connect(edit, &QLineEdit::textChanged, this, &TPlanController::Changed);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            connect(edit, &QLineEdit::textChanged, this, &TPlanController::Changed);
        } else if (auto* list = qobject_cast<QComboBox*>(control)) {
            connect(list, &QComboBox::currentIndexChanged, this, &TPlanController::Changed);
        } else if (auto* group = qobject_cast<TRadioGroup*>(control)) {
            connect(group, &TRadioGroup::Clicked, this, &TPlanController::Changed);
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            connect(box, &QCheckBox::toggled, this, &TPlanController::Changed);
        }
    }
}

void TPlanController::Start()
{
    TPlanInput input = m_read();
    const bool anySelected =
        std::any_of(input.Selected.begin(), input.Selected.end(), [](std::uint8_t s) { return s; });
    // The plan keeps the names it was made for: the list may be read anew while it is made.
    if (!m_nameSnapshot && anySelected)
        m_nameSnapshot = input.Names;
    m_stop = std::stop_source();
    TResult base;
    base.Generation = m_generation;
    base.FolderGeneration = m_folderGeneration;
    base.AnySelected = anySelected;
    // While tags are read, a plan of those in so far follows them.
    if (!anySelected || (!input.Waiting.isEmpty() && !input.Tags)) {
        // Nothing to run, or nothing to run on yet: no reading of the folder either.
        auto empty = std::make_shared<TPlan>(TPlan::Of(TPlanKind::pkPlan, input.Operation));
        empty->Names = m_nameSnapshot;
        base.Plan = std::move(empty);
        base.Problem = ProblemOf(input);
        Deliver(base);
        return;
    }
    m_jobs.Start<TResult>(
        [base, input = std::move(input), names = m_nameSnapshot, index = m_index,
         stop = m_stop.get_token()](std::stop_token, TProgress&) mutable {
            // Read again when another program changed the folder since: the plan then meets its
            // new files without F5. The file list keeps its own reading.
            bool reread = false;
            if (!index || FolderChangedSince(input.Folder, index->Entries())) {
                index =
                    std::make_shared<const TFolderIndex>(ReadFolderEntries(input.Folder), names);
                reread = true;
            }
            if (stop.stop_requested())
                return TResult();
            TResult result = base;
            result.Problem = ProblemOf(input);
            input.Names = names;
            result.Plan =
                std::make_shared<const TPlan>(MakePlan(input.View(), *index, names, stop));
            result.Index = std::move(index);
            result.Reread = reread;
            if (result.Plan->Stopped)
                return TResult();
            return result;
        },
        [this](std::uint64_t, TResult result) {
            // A plan stopped for a newer one brings nothing.
            if (result.Plan)
                Deliver(result);
        });
}

void TPlanController::Deliver(const TResult& result)
{
    if (result.FolderGeneration == m_folderGeneration && (!m_index || result.Reread))
        m_index = result.Index;
    if (result.Generation != m_generation)
        return; // a newer plan is on its way
    Show(result.Plan, result.AnySelected, result.Problem);
}

void TPlanController::Show(std::shared_ptr<const TPlan> plan, bool anySelected,
                           const QString& problem)
{
    std::shared_ptr<const TPlan> previous = std::exchange(m_current, std::move(plan));
    m_summary = anySelected ? WithProblem(SummaryText(*m_current), *m_current, problem) : QString();
    m_counts = WithProblem(CountsText(*m_current), *m_current, problem);
    Q_EMIT PlanShown();
    // Held here until the Preview has let go of it too: freeing a million rows and their names
    // would hold up the loop for tens of milliseconds.
    if (previous.use_count() == 1 && previous->Rows.size() >= FreeAwayRows)
        m_jobs.LetGo(std::move(previous));
}

} // namespace quavine
