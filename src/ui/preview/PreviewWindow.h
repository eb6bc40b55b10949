#pragma once

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <utility>

class QCheckBox;
class QLabel;
class QMoveEvent;
class QResizeEvent;
class QShowEvent;
class QTreeView;

namespace quavine {

class TPlanController;
class TPreviewModel;
class TSettingsStore;

/// The Preview: every rename or copy of the next run (or of the last one, after a run) with what
/// happens to it, kept up to date by the plan controller. Not modal; its place, size and whether
/// it is open are remembered. With no place remembered it opens by the main window.
class TPreviewWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPreviewWindow)

public:
    TPreviewWindow(TPlanController& plans, QWidget* parent);
    ~TPreviewWindow() override;

    /// Shows the window, brings it to the front and gives it the focus.
    void Open();
    /// Opens the window, or closes it when it is open.
    void Toggle();
    /// Controls of the main window that the window, where it first opens, covers only when the
    /// screen has no room beside, above or below.
    void KeepClear(QList<QWidget*> controls) { m_keepClear = std::move(controls); }

    /// Reads the place, size and open state from the "Preview" section; the window opens with its
    /// parent when it was open at the last end. Messages of values that could not be read are
    /// added to `errors`.
    void LoadSettings(const TSettingsStore& store, QStringList& errors);
    void SaveSettings(TSettingsStore& store) const;

    TPreviewModel& Model() { return *m_model; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void Update();
    /// The width the window needs around its list.
    int Chrome() const;
    /// The columns share the width by their content, the names first, until a name column is
    /// sized by hand.
    void FitColumns();
    /// The least size that still shows a name, its new name and what happens.
    QSize Least() const;
    /// Moves the window, and makes it smaller where it must, until it and its frame lie wholly on
    /// the screen it lies most on.
    void KeepOnScreen();
    /// Where KeepOnScreen would put the window.
    QRect KeptOnScreen() const;

    TPlanController& m_plans;
    TPreviewModel* m_model;
    QTreeView* m_list;
    QCheckBox* m_refusedOnly;
    QLabel* m_counts;
    bool m_openWithParent = false;
    bool m_placed = false; ///< moved to a remembered or a chosen place
    bool m_userColumns = false;
    bool m_fitting = false;
    QList<QWidget*> m_keepClear;
    QTimer m_settling; ///< runs while the window manager may still be framing the window
};

} // namespace quavine
