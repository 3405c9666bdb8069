#pragma once

#include "control/filebrowser.h"

#include <QImage>
#include <QString>
#include <QVector>

// Paints the media browser's picture: every column side by side and, of each,
// a window of consecutive entries. A folder of thousands of pictures would
// otherwise make a picture as tall as all its entries (and the view a texture
// of that size); the window keeps both bounded whatever the folder holds.
//
// The painter keeps its last picture and what each cell of it shows, and
// paints again only the cells whose entry changed: scrolling moves the kept
// pixels and paints the rows that came into view. A cell's text never leaves
// its cell, so a cell painted alone looks exactly as in a whole painting.
//
// Threads: used by one thread at a time (the browser's renderer owns one).
class FileBrowserPainter {
public:
    // Paints entries firstRow ... firstRow + maxRows - 1 of every column into
    // a picture of columnCount * 320 by (rows shown) * 20 pixels, where the
    // rows shown are the longest column's from firstRow on, at most maxRows.
    // firstRow is clamped to 0 ... longest - 1. Returns the picture, null when
    // either side is 0; it stays valid until the next call or clear().
    const QImage &paint(const QVector<FileBrowserColumn> &columns, int firstRow, int maxRows);

    // Entry row at the top of the last picture.
    int firstRow() const { return m_firstRow; }
    // Cells painted by the last paint().
    int paintedCells() const { return m_paintedCells; }
    const QImage &image() const { return m_image; }
    // Lets go of the picture; the next paint() paints every cell.
    void clear();

    // The colour behind the entries: black at alpha 192.
    static QColor background();

private:
    // What a cell of the picture shows.
    struct CellContent {
        enum State { Unknown, Empty, Entry };
        State state = Unknown;
        int type = 0;
        QString name; // the name as drawn

        bool operator==(const CellContent &o) const
        {
            return state == o.state && type == o.type && name == o.name;
        }
        bool operator!=(const CellContent &o) const { return !(*this == o); }
    };

    // Moves the kept pixels and cell contents by `delta` rows (positive: the
    // picture moves up, as when scrolling down); rows moved in are Unknown.
    void shiftRows(int delta);
    CellContent &cell(int column, int row) { return m_cells[column * m_rows + row]; }

    QImage m_image;
    int m_columns = 0;
    int m_rows = 0;
    int m_firstRow = 0;
    int m_paintedCells = 0;
    QVector<CellContent> m_cells; // column-major, m_columns * m_rows
};
