/*
 * Paints the browser's windowed picture one cell at a time. paint() clamps the window to the
 * columns and recreates the image only when its column or row count changes; otherwise shiftRows()
 * moves the kept pixels and cell records by the scroll distance. Each cell's wanted content is
 * then compared with its record in m_cells, and only cells that differ are repainted and counted
 * in m_paintedCells. clear() drops everything, so the next paint() starts from a fresh image.
 */
#include "control/filebrowserpainter.h"

#include "control/filebrowserthread.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cstring>

QColor FileBrowserPainter::background()
{
    return QColor(0, 0, 0, 192);
}

void FileBrowserPainter::clear()
{
    m_image = QImage();
    m_columns = 0;
    m_rows = 0;
    m_firstRow = 0;
    m_cells.clear();
}

void FileBrowserPainter::shiftRows(int delta)
{
    if (delta == 0)
        return;
    // A shift of the whole window or more keeps nothing. The stale pixels stay, but every cell
    // turns Unknown, which never equals a wanted content, so paint() repaints all of them.
    if (std::abs(delta) >= m_rows) {
        std::fill(m_cells.begin(), m_cells.end(), CellContent());
        return;
    }
    const int kept = m_rows - std::abs(delta);
    // One entry row spans kEntryHeight scan lines, so rowBytes is the byte length of a whole row
    // of cells across all columns.
    const qsizetype rowBytes = qsizetype(m_image.bytesPerLine()) * FileBrowser::kEntryHeight;
    uchar *bits = m_image.bits();
    // Example with m_rows 64 and delta 4 (scrolling down): rows 4..63 move to 0..59 and kept is
    // 60, and cell rows 60..63 become Unknown below. With delta -4, rows 0..59 move to 4..63 and
    // cell rows 0..3 become Unknown.
    if (delta > 0)
        std::memmove(bits, bits + delta * rowBytes, size_t(kept * rowBytes));
    else
        std::memmove(bits - delta * rowBytes, bits, size_t(kept * rowBytes));
    for (int c = 0; c < m_columns; ++c) {
        // m_cells is column-major, so each column's rows are contiguous and are shifted
        // separately.
        CellContent *column = m_cells.data() + c * m_rows;
        if (delta > 0) {
            std::move(column + delta, column + m_rows, column);
            std::fill(column + kept, column + m_rows, CellContent());
        } else {
            std::move_backward(column, column + kept, column + m_rows);
            std::fill(column, column - delta, CellContent());
        }
    }
}

const QImage &FileBrowserPainter::paint(const QVector<FileBrowserColumn> &columns, int firstRow, int maxRows)
{
    m_paintedCells = 0;
    int longest = 0;
    for (const FileBrowserColumn &c : columns)
        longest = std::max(longest, int(c.entries.size()));
    firstRow = std::clamp(firstRow, 0, std::max(0, longest - 1));
    const int columnCount = int(columns.size());
    // With a longest column of 100, firstRow 50 and maxRows 64 give 50 rows, and firstRow 99 gives
    // 1 row.
    const int rows = std::min(std::max(0, maxRows), longest - firstRow);
    if (columnCount <= 0 || rows <= 0) {
        clear();
        return m_image;
    }

    if (columnCount != m_columns || rows != m_rows || m_image.isNull()) {
        // A new size: the old pixels are of no use.
        m_image = QImage(
            columnCount * FileBrowser::kColumnWidth, rows * FileBrowser::kEntryHeight, QImage::Format_ARGB32);
        m_image.fill(background());
        m_columns = columnCount;
        m_rows = rows;
        m_cells = QVector<CellContent>(columnCount * rows);
        // New cells start as Empty rather than Unknown because the fresh fill already looks like
        // an empty cell, so only cells holding entries get painted.
        for (CellContent &content : m_cells)
            content.state = CellContent::Empty;
    } else {
        // The size is unchanged: the kept pixels slide by the difference between the new and the
        // old first row.
        shiftRows(firstRow - m_firstRow);
    }
    m_firstRow = firstRow;

    QPainter p(&m_image);
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(14);
    font.setStyleStrategy(QFont::PreferAntialias);
    p.setFont(font);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (int c = 0; c < columnCount; ++c) {
        const QVector<FileBrowserEntry> &entries = columns[c].entries;
        for (int r = 0; r < rows; ++r) {
            const int e = firstRow + r;
            CellContent wanted;
            wanted.state = e < entries.size() ? CellContent::Entry : CellContent::Empty;
            if (wanted.state == CellContent::Entry) {
                wanted.type = entries[e].type;
                wanted.name = FileBrowserThread::displayName(entries[e].file.fileName());
            }
            CellContent &shown = cell(c, r);
            if (shown == wanted)
                continue;
            const QRect rect = FileBrowser::cellRect(c, r);
            // Source replaces the cell's pixels, alpha included, so the old text is erased.
            // Blending the translucent background over it would let the old text show through.
            // Text is then blended normally onto the fresh background.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(rect, background());
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            if (wanted.state == CellContent::Entry) {
                p.setPen(FileBrowser::typeColour(wanted.type));
                p.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, wanted.name);
            }
            shown = std::move(wanted);
            ++m_paintedCells;
        }
    }
    return m_image;
}
