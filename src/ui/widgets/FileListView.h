#pragma once

#include "engine/fs/FileSystem.h"

#include <QFuture>
#include <QListView>
#include <QThreadPool>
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
    Q_DISABLE_COPY_MOVE(TFileListView)

    /// The layer every reading goes through; it must outlive the view.
    void SetFileSystem(TFileSystem& fileSystem);

    /// Shows `folder`: re-reads unless it is the folder shown already. 0 or the errno of a failed
    /// reading, after which the list keeps what it showed.
    int SetFolder(const std::string& folder);
    /// Reads the folder shown anew; every selection goes. 0 or the errno; emits Changed on
    /// success. Does nothing before a folder was set.
    int Reread();
    /// Reread with the listing and its sort on another thread, so that a big folder does not
    /// hold up the event loop: the list keeps what it shows until the listing is back, then
    /// changes as after Reread, and RereadDone tells the errno. Any other reading asked for
    /// meanwhile first takes this one in. The file system layer must not be used elsewhere
    /// until RereadDone.
    void RereadInBackground();
    /// Whether a reading in the background is under way.
    bool Reading() const { return m_readingUnderWay; }
    /// Waits for a reading in the background and takes it in, RereadDone included.
    void FinishReading();
    /// Waits for a reading in the background and drops it: the layer it reads through is about
    /// to go.
    void AbandonReading();

    /// Ctrl+A selects all, the keypad's "*" inverts the selection, F5 re-reads; any other key
    /// does nothing. The view does not scroll. 0 or the errno of the re-read.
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
    /// The end of RereadInBackground, after its FolderRead and Changed: 0 or the errno.
    void RereadDone(int error);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int Read(const std::string& folder);
    /// Shows a listing of `folder`, or keeps what shows when it failed; its errno.
    int Show(const std::string& folder, TListing listing);
    void TakeBackgroundListing();
    void EmitSelectionChange();
    /// Tells the selection which rows show, so that they are drawn with it.
    void ShowRowsToSelection();

    TFileListModel* m_model;
    TListSelection* m_selection;
    // A pool of the list's own: Qt draws large areas on the global pool's threads and waits for
    // them.
    QThreadPool m_readingPool;
    QFuture<TListing> m_reading;
    std::string m_readingFolder;
    bool m_readingUnderWay = false;
    // Tells a reading's end from that of a reading taken in earlier.
    std::uint64_t m_readingNumber = 0;
    // Set while a command changes the selection itself and reports the change once at its end.
    bool m_commandRunning = false;
};

} // namespace quavine
