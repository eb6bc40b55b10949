#pragma once

#include "engine/fs/FileSystem.h"
#include "ui/jobs/Jobs.h"

#include <QListView>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class QKeyEvent;
class QPaintEvent;
class QResizeEvent;

namespace quavine {

class TFileListModel;
struct TFileRows;
class TFileSystem;
class TListSelection;

/// The file list: the files of one folder, any number of them selected. The selection is one flag
/// per row (TListSelection), so its commands and its count take a pass over the rows however
/// scattered the selection is.
class TFileListView final : public QListView
{
    Q_OBJECT

public:
    explicit TFileListView(QWidget* parent = nullptr);
    ~TFileListView() override;

    void doItemsLayout() override;
    Q_DISABLE_COPY_MOVE(TFileListView)

    /// The layer every reading goes through; it must outlive the view.
    void SetFileSystem(TFileSystem& fileSystem);

    /// Shows `folder`: re-reads unless it is the folder shown already. The listing and its sort
    /// run on another thread; a folder that is read within a moment shows at once, and this
    /// returns 0 or the errno of a failed reading, after which the list keeps what it showed.
    /// A bigger one goes on behind an empty list of `folder`, ReadingProgress counting its
    /// names, until it shows as any other; if it fails then, FolderFailed says so. A reading
    /// under way of another folder, or of this one, is given up.
    int SetFolder(const std::string& folder);
    /// Reads the folder shown anew on this thread; every selection goes. 0 or the errno; emits
    /// Changed on success. Does nothing before a folder was set. A reading in the background is
    /// taken in first.
    int Reread();
    /// Reread with the listing and its sort on another thread, so that a big folder does not
    /// hold up the event loop: the list keeps what it shows until the listing is back, then
    /// changes as after Reread, and RereadDone tells the errno. A reading asked for meanwhile
    /// gives this one up, and RereadDone comes at its end instead. The file system layer must
    /// not be used elsewhere until RereadDone.
    void RereadInBackground();
    /// RereadInBackground, but a folder read within a moment is taken in, RereadDone included,
    /// before this returns: F5 and the end of an undo.
    void Refresh();
    /// Whether a reading in the background is under way.
    bool Reading() const { return m_reading != nullptr; }
    /// Waits for a reading in the background and takes it in, RereadDone included.
    void FinishReading();
    /// Waits for a reading in the background and drops it: the layer it reads through is about
    /// to go.
    void AbandonReading();
    /// SelectNames now, or once the reading under way is in when it is of the folder shown.
    void SelectNamesOnceRead(std::vector<std::string> names);

    /// Ctrl+A selects all, the keypad's "*" inverts the selection, F5 re-reads as Refresh does;
    /// any other key does nothing. The view does not scroll. Always 0: the re-read tells its
    /// errno through RereadDone.
    int RunKeyCommand(const QKeyEvent& event);
    /// Selects every item and emits Changed, even when nothing changed.
    void SelectAll();
    /// Turns every item's selection around and emits Changed.
    void InvertSelection();
    /// Selects exactly the items of these names, passing over names not listed, makes the first
    /// of them current and shows it, and emits Changed. How many were selected.
    int SelectNames(std::span<const std::string> names);
    /// Adds the items flagged (parallel to Names) to the selection, or takes them out; emits
    /// Changed when that changed anything.
    void SelectRows(std::span<const std::uint8_t> rows, bool select);

    /// Shows the same files in another order (row i shows what row order[i] showed), keeping
    /// the selection, the current file and the scroll; emits Changed.
    void ShowInOrder(std::span<const std::uint32_t> order);

    const std::string& Folder() const;
    int Count() const;
    std::int64_t SelectedCount() const;
    /// The names in display order; valid until the next reading.
    std::span<const std::string> Names() const;
    /// The same names, kept as long as the holder wants.
    std::shared_ptr<const std::vector<std::string>> SharedNames() const;
    /// One flag per name in display order, nonzero for the selected ones.
    std::vector<std::uint8_t> SelectedFlags() const;

    TFileListModel& Model() { return *m_model; }

Q_SIGNALS:
    /// After every reading, just before its Changed: the place to write the total.
    void FolderRead();
    /// After every reading, and after every change of the selection.
    void Changed();
    /// Every key press, before the list handles the key as usual (the keypad's "*" excepted).
    void KeyDown(QKeyEvent* event);
    /// The end of RereadInBackground or Refresh, after its FolderRead and Changed: 0 or the
    /// errno. When a change of folder gave the re-read up, 0 at the end of that reading, whose
    /// failure SetFolder or FolderFailed tells.
    void RereadDone(int error);
    /// How many names a reading under way has read so far, a few times a second.
    void ReadingProgress(std::size_t counted);
    /// A reading of SetFolder that went on behind the list failed; the list shows `folder` empty.
    void FolderFailed(const std::string& folder, int error);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct TReading;

    int Read(const std::string& folder);
    /// Shows a listing of `folder`, or keeps what shows when it failed; its errno.
    int Show(const std::string& folder, TFileRows listing);
    /// Starts reading `folder` on the list's thread; whatever reading was under way is given up.
    /// `tellsDone`: RereadDone comes at its end; `ownErrors`: its caller tells its failure.
    std::shared_ptr<TReading> StartReading(const std::string& folder, bool tellsDone,
                                           bool ownErrors);
    /// Waits a moment for `reading`; whether it is done.
    bool AwaitBriefly(TReading& reading);
    /// Waits for the reading under way and shows it; its errno. `late`: its caller no longer
    /// waits to tell a failure.
    int TakeReading(bool late);
    void EmitSelectionChange();
    /// Tells the selection which rows show, so that they are drawn with it.
    void ShowRowsToSelection();

    TFileListModel* m_model;
    TListSelection* m_selection;
    // One thread: a reading given up ends before the next starts, so that no two ever use the
    // layer at once.
    TJobs m_jobs{1};
    // The reading under way, the latest asked for; an older one's end is stale and dropped.
    std::shared_ptr<TReading> m_reading;
    // Set while this thread waits for the reading under way, which its waiter then takes in.
    bool m_awaiting = false;
    // Names to select once the reading under way is in.
    std::vector<std::string> m_selectOnceRead;
    // Set while a command changes the selection itself and reports the change once at its end.
    bool m_commandRunning = false;
};

} // namespace quavine
