#pragma once

#include <QColor>
#include <QFileInfo>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVector>
#include <memory>

class FileBrowserThread;

// One listed file or folder of the media browser.
struct FileBrowserEntry {
    QFileInfo file;
    int type = 0; // FileBrowser::EntryType
};

// One folder level: its classified listing and the entry chosen in it.
struct FileBrowserColumn {
    QVector<FileBrowserEntry> entries;
    int chosen = -1; // -1: none
};

// The in-view media browser: the folders from the file system root down to
// the folder of the current medium, one column per level, and the entry
// chosen in each. A slideshow owns one and builds its slides from the last
// column; the view shows the rendered image and calls select().
//
// The image holds every column but, of each, only a window of kImageRows
// entries starting at a common first row: a folder of thousands of files
// costs no more image (and texture) than a folder of a screenful. The view
// scrolls within the window and moves the window with scrollTo(); each
// offered image tells its first row through imageFirstRow(). Positions
// (cellRect, cellAt) are in whole-column pixels, as if every entry were in
// the image: entry row r is at image row r - imageFirstRow().
//
// Lifecycle: the constructor builds the columns and starts the renderer
// (FileBrowserThread, low priority), which renders only after requestRender()
// or a selection that changes the columns and offers each image through
// fbViewAvailable until it is taken. The destructor stops the renderer and
// waits for it; nothing is emitted after it returns.
//
// Threads: every public function may be called from any thread; the model is
// guarded by the renderer's mutex. dirChanged and indexChanged are emitted on
// the calling thread after that mutex is released, so directly connected
// receivers may read the browser (the slideshow does), but must not call
// select() re-entrantly. fbViewAvailable is emitted on the renderer thread.
class FileBrowser : public QObject {
    Q_OBJECT
public:
    enum EntryType { Other = 0, Image = 1, Video = 2, Folder = 3, ParameterSet = 4 };

    static constexpr int kColumnWidth = 320;
    static constexpr int kEntryHeight = 20;
    // Entries of each column in the image at most: 1280 pixels, more than a
    // headset shows of it at once.
    static constexpr int kImageRows = 64;

    struct Cell {
        int column = 0;
        int index = 0;
    };

    // Builds the columns for `path` (a folder, or a file whose folder is
    // shown); a path whose folder does not exist leads to the desktop.
    explicit FileBrowser(const QString &path, QObject *parent = nullptr);
    ~FileBrowser() override;

    // The user chose entry `index` of `column`. Opening a folder truncates the
    // columns right of `column`, appends the folder's listing and emits
    // dirChanged() then indexChanged(0, false); choosing a file in an earlier
    // column truncates and emits dirChanged() then indexChanged(index, true);
    // a file in the last column emits only indexChanged(index, true) and
    // renders nothing. Invalid cells and entries of type Other are ignored.
    void select(int column, int index);
    // Marks `file` as chosen in the last column when it is listed there; no
    // signal, no rendering.
    void selectFile(const QFileInfo &file);
    // Renders the image again and offers it through fbViewAvailable.
    void requestRender();
    // Moves the image's window to start at entry row `row`; the row is kept
    // between 0 and the longest column's count less kImageRows (checked again
    // when the columns change). Renders when that moves the window.
    void scrollTo(int row);
    // The window's first row as it stands (clamped).
    int firstRow() const;
    // The first row of the image offered by fbViewAvailable; read inside the
    // signal (renderer thread) it belongs to the image being offered.
    int imageFirstRow() const;
    // Cells painted for the last image: only those whose entry changed, and
    // those that scrolling brought into the window.
    int paintedCells() const;

    int columnCount() const;
    // Chosen index of `column`; -1 for none or an invalid column.
    int chosenIndex(int column) const;
    // Entries of `column`; for -1 the largest count of all columns; 0 for an
    // invalid column.
    int entryCount(int column) const;
    // A copy of the last column's entries (empty without columns).
    QVector<FileBrowserEntry> lastColumn() const;
    // A copy of all columns.
    QVector<FileBrowserColumn> columns() const;

    // Pixel cell of an entry in the rendered image.
    static QRect cellRect(int column, int index);
    // Cell under an image pixel, clamped to the existing columns and entries.
    Cell cellAt(int x, int y) const;

    // Entry type of a file or folder (Other for anything not shown).
    static int classify(const QFileInfo &file);
    // Text colour of an entry type in the rendered image.
    static QColor typeColour(int type);
    // Readable sub-folders and media files of `folder`, sorted by name
    // ignoring case, entries of type Other dropped.
    static QVector<FileBrowserEntry> listFolder(const QString &folder);

signals:
    void dirChanged();
    void indexChanged(int index, bool directMediaSelection);
    // Renderer thread; the receiver, connected directly, copies w * h * 4
    // bytes and sets *success to true, or leaves it false to be offered the
    // same image again 100 ms later.
    void fbViewAvailable(int w, int h, const quint32 *pixels, bool *success);

private:
    std::unique_ptr<FileBrowserThread> m_thread;
};
