#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QTreeView;

namespace quavine {

class TPlanController;
class TPreviewModel;
class TSettingsStore;

/// The Preview: every rename or copy of the next run (or of the last one, after a run) with what
/// happens to it, kept up to date by the plan controller. Not modal; its place, size and whether
/// it is open are remembered.
class TPreviewWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPreviewWindow)

public:
    TPreviewWindow(TPlanController& plans, QWidget* parent);
    ~TPreviewWindow() override;

    /// Shows the window, brings it to the front and gives it the focus.
    void Open();

    /// Reads the place, size and open state from the "Preview" section; the window opens with its
    /// parent when it was open at the last end. Messages of values that could not be read are
    /// added to `errors`.
    void LoadSettings(const TSettingsStore& store, QStringList& errors);
    void SaveSettings(TSettingsStore& store) const;

    TPreviewModel& Model() { return *m_model; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Update();

    TPlanController& m_plans;
    TPreviewModel* m_model;
    QTreeView* m_list;
    QCheckBox* m_refusedOnly;
    QLabel* m_counts;
    bool m_openWithParent = false;
};

} // namespace quavine
