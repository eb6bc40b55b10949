#pragma once

#include "engine/run/Plan.h"
#include "engine/run/RunInput.h"
#include "ui/jobs/Jobs.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

class QWidget;

namespace quavine {

/// What a plan is made from, read from the window at the moment the plan is asked for: the run's
/// input, and why no plan can be made yet ("Reading tags 1 of 9"), empty when one can.
struct TPlanInput : TRunInput
{
    QString Waiting;
};

/// Keeps a plan of the next run up to date while the user changes the page, the parameters, the
/// selection or the folder. Plans are made off the event loop; a change while one is being made
/// stops it and a newer one replaces it, so only the latest ever shows.
class TPlanController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPlanController)

public:
    /// `read` gives the window's input, with the names of the folder shown, which a reading of
    /// it replaces and never changes.
    TPlanController(std::function<TPlanInput()> read, QObject* parent = nullptr);
    ~TPlanController() override;

    /// Something the plan depends on changed: a new plan is made shortly.
    void Changed();
    /// The folder was read anew: its entries and names are taken again for the next plan.
    void FolderChanged();
    /// Shows what a run did, until the next change; drops any plan in the making.
    void ShowReport(TPlan report);
    /// A run starts: a plan still in the making would only take the run's processor time, and
    /// the run's report takes its place.
    void DropPlanInMaking();

    /// The plan or report showing; never null.
    const std::shared_ptr<const TPlan>& Current() const { return m_current; }
    /// The first panel's text: empty while no file is selected and no report shows.
    const QString& Summary() const { return m_summary; }
    /// The Preview's counts line, whatever the selection.
    const QString& Counts() const { return m_counts; }
    /// Plans asked for so far; the one showing carries the latest number once ready.
    std::uint64_t Generation() const { return m_generation; }
    /// True while a plan is being made or waits to be.
    bool IsBusy() const;

    /// Every parameter field of `form` reports its changes here, keystroke by keystroke.
    void WatchParameterFields(const QWidget& form);

Q_SIGNALS:
    /// A new plan or report shows.
    void PlanShown();

private:
    struct TResult
    {
        std::uint64_t Generation = 0;
        std::uint64_t FolderGeneration = 0;
        bool Reread = false; ///< the folder was read anew for this plan
        std::shared_ptr<const TPlan> Plan;
        std::shared_ptr<const TFolderIndex> Index;
        bool AnySelected = false;
        QString Problem;
    };

    void Start();
    void Deliver(const TResult& result);
    void Show(std::shared_ptr<const TPlan> plan, bool anySelected, const QString& problem);

    std::function<TPlanInput()> m_read;
    QTimer m_debounce;
    std::uint64_t m_generation = 0;
    std::uint64_t m_folderGeneration = 0;
    std::shared_ptr<const std::vector<std::string>> m_nameSnapshot;
    std::shared_ptr<const TFolderIndex> m_index;
    std::stop_source m_stop;
    // One plan in the making, one that was told to stop and has not yet seen it, and one plan
    // shown before being freed.
    TJobs m_jobs{3, this};
    std::shared_ptr<const TPlan> m_current;
    QString m_summary;
    QString m_counts;
};

} // namespace quavine
