/*
 * Keeps a column view of folders, one column per level from the filesystem root down to the open
 * folder. The columns, the scroll row and the dirty mark live in a FileBrowserThread and are
 * guarded by its mutex, which every method here takes except the two atomic readers. The
 * constructor fills the columns before the thread starts. select(), selectFile() and scrollTo()
 * change them, and markDirtyLocked() asks the thread for a new rendering. The destructor clears
 * the running flag under the lock and joins the thread.
 */
#include "control/filebrowser.h"

#include "control/filebrowserthread.h"
#include "params/mediaclassification.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>

namespace {

// Folders from `start` up to the root, root first.
QStringList folderChain(const QString &start)
{
    QStringList chain;
    QDir dir(start);
    for (;;) {
        const QString here = QDir::cleanPath(dir.absolutePath());
        // Stops if a path repeats, so a cdUp that stays in place cannot loop forever.
        if (chain.contains(here))
            break;
        // Prepending puts the root first: starting at /home/u, the chain is /, /home, /home/u.
        chain.prepend(here);
        if (!dir.cdUp())
            break;
    }
    return chain;
}

int indexOfPath(const QVector<FileBrowserEntry> &entries, const QString &absolutePath)
{
    for (int i = 0; i < entries.size(); ++i) {
        // Both sides are cleaned absolute paths, so a trailing slash or a .. in the given path
        // still matches; -1 means no entry is chosen.
        if (QDir::cleanPath(entries[i].file.absoluteFilePath()) == absolutePath)
            return i;
    }
    return -1;
}

} // namespace

FileBrowser::FileBrowser(const QString &path, QObject *parent)
    : QObject(parent)
    , m_thread(new FileBrowserThread(this))
{
    const QFileInfo given(path);
    // A file opens its own folder; an empty path, or a folder that does not exist, falls back to
    // the first desktop location, or to home when there is none.
    QString start = given.isDir() ? given.absoluteFilePath() : given.absolutePath();
    if (path.isEmpty() || !QFileInfo(start).isDir())
        start = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation).value(0, QDir::homePath());

    const QStringList chain = folderChain(start);
    QVector<FileBrowserColumn> columns;
    for (int i = 0; i < chain.size(); ++i) {
        FileBrowserColumn column;
        // listFolder leaves out hidden entries and unclassified files, so a chain that passes
        // through a hidden folder leaves that column's chosen at -1.
        column.entries = listFolder(chain[i]);
        // Every column but the last marks the folder shown in the next column; the last marks the
        // given file only when it is a readable file.
        if (i + 1 < chain.size())
            column.chosen = indexOfPath(column.entries, chain[i + 1]);
        else if (given.isFile() && given.isReadable())
            column.chosen = indexOfPath(column.entries, QDir::cleanPath(given.absoluteFilePath()));
        columns.append(column);
    }
    {
        // Filled under the lock before the thread starts, so its first pass already sees every
        // column.
        std::lock_guard<std::mutex> lock(m_thread->m_mutex);
        m_thread->m_columns = columns;
    }
    m_thread->start(QThread::LowPriority);
}

FileBrowser::~FileBrowser()
{
    {
        std::lock_guard<std::mutex> lock(m_thread->m_mutex);
        // The flag is set and notified under the same lock, so a thread about to wait on m_wake
        // cannot miss the wake.
        m_thread->m_running = false;
        m_thread->m_wake.notify_all();
    }
    m_thread->join();
}

int FileBrowser::classify(const QFileInfo &file)
{
    // Folders are checked first, so a folder with a video-like name still counts as a folder;
    // among files, video wins over still image, then parameter set.
    if (file.isDir())
        return Folder;
    const QString name = file.fileName();
    if (MediaClassification::isVideoFile(name))
        return Video;
    if (MediaClassification::isStillImageFile(name))
        return Image;
    if (MediaClassification::isParameterFile(name))
        return ParameterSet;
    return Other;
}

QColor FileBrowser::typeColour(int type)
{
    switch (type) {
    case Image: return QColor(0, 128, 255);
    case Video: return QColor(0, 255, 0);
    case Folder: return QColor(192, 192, 192);
    case ParameterSet: return QColor(255, 128, 0);
    // Other and any unknown value get the same dark grey.
    default: return QColor(96, 96, 96);
    }
}

QVector<FileBrowserEntry> FileBrowser::listFolder(const QString &folder)
{
    QVector<FileBrowserEntry> entries;
    const QFileInfoList list = QDir(folder).entryInfoList(
        QDir::AllDirs | QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : list) {
        const int type = classify(info);
        // Other files are left out, so entry indexes count only the shown types.
        if (type != Other)
            entries.append(FileBrowserEntry { info, type });
    }
    return entries;
}

void FileBrowser::select(int column, int index)
{
    // Decide under the lock, signal after it: the slideshow's receivers read
    // the browser again from inside the signal.
    bool changedDir = false;
    bool emitIndex = false;
    int emittedIndex = 0;
    bool directMedia = false;
    {
        std::lock_guard<std::mutex> lock(m_thread->m_mutex);
        QVector<FileBrowserColumn> &columns = m_thread->m_columns;
        // An out-of-range request returns before anything changes and emits nothing.
        if (column < 0 || column >= columns.size() || index < 0 || index >= columns[column].entries.size())
            return;
        // The entry is copied because appending a column below can reallocate the vector that
        // holds it.
        const FileBrowserEntry entry = columns[column].entries[index];
        if (entry.type == Other)
            return;
        // Choosing in an earlier column discards every column to its right: with four columns,
        // select(1, 3) keeps two.
        const bool truncated = columns.size() > column + 1;
        if (truncated)
            columns.resize(column + 1);

        // A folder becomes the new last column and is marked chosen in its parent column;
        // indexChanged then carries 0 and false.
        if (entry.type == Folder) {
            columns[column].chosen = index;
            FileBrowserColumn opened;
            opened.entries = listFolder(entry.file.absoluteFilePath());
            columns.append(opened);
            m_thread->markDirtyLocked();
            changedDir = true;
            emitIndex = true;
            emittedIndex = 0;
            directMedia = false;
        } else {
            // A file leaves the column's chosen entry as it was; dirChanged fires only when
            // columns were cut off, while indexChanged always carries the file's index and true.
            if (truncated) {
                m_thread->markDirtyLocked();
                changedDir = true;
            }
            emitIndex = true;
            emittedIndex = index;
            directMedia = true;
        }
    }
    if (changedDir)
        emit dirChanged();
    if (emitIndex)
        emit indexChanged(emittedIndex, directMedia);
}

void FileBrowser::selectFile(const QFileInfo &file)
{
    // Only the last column is searched; no signal is sent, nothing is marked dirty, and a file
    // that is not found leaves the choice unchanged.
    const QString wanted = QDir::cleanPath(file.absoluteFilePath());
    std::lock_guard<std::mutex> lock(m_thread->m_mutex);
    if (m_thread->m_columns.isEmpty())
        return;
    FileBrowserColumn &last = m_thread->m_columns.last();
    const int i = indexOfPath(last.entries, wanted);
    if (i >= 0)
        last.chosen = i;
}

void FileBrowser::requestRender()
{
    std::lock_guard<std::mutex> lock(m_thread->m_mutex);
    m_thread->markDirtyLocked();
}

void FileBrowser::scrollTo(int row)
{
    std::lock_guard<std::mutex> lock(m_thread->m_mutex);
    // The view is marked dirty only when the clamped first row changes; a negative row becomes 0,
    // and clampedFirstRowLocked may lower the stored row further.
    const int before = m_thread->clampedFirstRowLocked();
    m_thread->m_firstRow = std::max(0, row);
    m_thread->m_firstRow = m_thread->clampedFirstRowLocked();
    if (m_thread->m_firstRow != before)
        m_thread->markDirtyLocked();
}

int FileBrowser::firstRow() const
{
    std::lock_guard<std::mutex> lock(m_thread->m_mutex);
    return m_thread->clampedFirstRowLocked();
}

int FileBrowser::imageFirstRow() const
{
    // Read as an atomic, without the lock.
    return m_thread->m_imageFirstRow.load();
}

int FileBrowser::paintedCells() const
{
    return m_thread->m_paintedCells.load();
}

int FileBrowser::columnCount() const
{
    std::lock_guard<std::mutex> lock(m_thread->m_mutex);
    return m_thread->m_columns.size();
}

int FileBrowser::chosenIndex(int column) const
{
    std::lock_guard<std::mutex> lock(m_thread->m_mutex);
    if (column < 0 || column >= m_thread->m_columns.size())
        return -1;
    return m_thread->m_columns[column].chosen;
}

int FileBrowser::entryCount(int column) const
{
    std::lock_guard<std::mutex> lock(m_thread->m_mutex);
    const QVector<FileBrowserColumn> &columns = m_thread->m_columns;
    // A column of -1 asks for the longest column's length; any other out-of-range column gives 0.
    if (column == -1) {
        int longest = 0;
        for (const FileBrowserColumn &c : columns)
            longest = std::max(longest, int(c.entries.size()));
        return longest;
    }
    if (column < 0 || column >= columns.size())
        return 0;
    return columns[column].entries.size();
}

QVector<FileBrowserEntry> FileBrowser::lastColumn() const
{
    std::lock_guard<std::mutex> lock(m_thread->m_mutex);
    if (m_thread->m_columns.isEmpty())
        return {};
    return m_thread->m_columns.last().entries;
}

QVector<FileBrowserColumn> FileBrowser::columns() const
{
    std::lock_guard<std::mutex> lock(m_thread->m_mutex);
    // Returns a copy taken under the lock, so the caller can read it after the lock is released.
    return m_thread->m_columns;
}

QRect FileBrowser::cellRect(int column, int index)
{
    // Column 2, entry 5 starts at x = 2 * kColumnWidth and y = 5 * kEntryHeight.
    return QRect(column * kColumnWidth, index * kEntryHeight, kColumnWidth, kEntryHeight);
}

FileBrowser::Cell FileBrowser::cellAt(int x, int y) const
{
    std::lock_guard<std::mutex> lock(m_thread->m_mutex);
    const QVector<FileBrowserColumn> &columns = m_thread->m_columns;
    Cell cell;
    // With no columns, the default Cell is returned.
    if (columns.isEmpty())
        return cell;
    // Negative coordinates map to 0, and points past the last column map to the last column.
    cell.column = std::clamp(x < 0 ? 0 : x / kColumnWidth, 0, int(columns.size()) - 1);
    const int last = int(columns[cell.column].entries.size()) - 1;
    // For an empty column, last is -1 and the index still comes out as 0, which select() then
    // rejects as out of range.
    cell.index = std::max(0, std::min(y < 0 ? 0 : y / kEntryHeight, last));
    return cell;
}
