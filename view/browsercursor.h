#pragma once

class FileBrowser;

// Where the user stands in the in-view media browser of the selected
// slideshow layer: whether the browser is shown, the selected column (one
// folder level of the browser's picture) and the cursor that runs up and
// down that column, in pixels of the browser's picture.
//
// Opening stands on the last column (the folder of the slides) with the
// cursor on the centre of its chosen entry; Left and Right move to the
// neighbouring column; Up and Down scroll the cursor while held, by
// kScrollPixelsPerFrame per painted frame; Return opens the entry under the
// cursor through FileBrowser::select().
//
// GUI thread only, like the view that owns it. The browser passed in must be
// the one of the layer the cursor was opened for; the view closes the cursor
// when that layer stops being the selected one.
class BrowserCursor {
public:
    // Half an entry per frame: a held key crosses an entry in two frames, a
    // screenful of entries in about a second.
    static constexpr double kScrollPixelsPerFrame = 10.0;

    bool isShown() const { return m_shown; }
    int column() const { return m_column; }
    double cursorY() const { return m_cursorY; }
    // -1 scrolling up, 1 down, 0 still.
    int scrolling() const { return m_scroll; }
    // Index of the entry under the cursor in the selected column, clamped to
    // its entries; -1 for an empty column.
    int entryUnderCursor(const FileBrowser &browser) const;

    void open(const FileBrowser &browser);
    void close();
    // Moves the selection by `delta` columns, clamped to the columns there are.
    void moveSelection(const FileBrowser &browser, int delta);
    void startScrolling(int direction) { m_scroll = direction < 0 ? -1 : (direction > 0 ? 1 : 0); }
    void stopScrolling() { m_scroll = 0; }
    // Set by a large horizontal pointer movement until a smaller one arrives;
    // releasing Left or Right clears it.
    bool horizontalMotion() const { return m_horizontalMotion; }
    void setHorizontalMotion(bool on) { m_horizontalMotion = on; }
    // Moves the cursor by `dy` pixels (the mouse), inside the column.
    void moveCursor(const FileBrowser &browser, double dy);
    // One painted frame of scrolling, keeping the cursor inside the column.
    void advance(const FileBrowser &browser);
    // Opens the entry under the cursor. Opening a folder adds its column:
    // the selection then moves into it, onto its first entry.
    void activate(FileBrowser &browser);

private:
    void clampCursor(const FileBrowser &browser);

    bool m_shown = false;
    int m_column = 0;
    double m_cursorY = 0;
    int m_scroll = 0;
    bool m_horizontalMotion = false;
};
