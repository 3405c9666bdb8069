/*
 * Keeps the browser cursor's column and pixel position within a FileBrowser's columns and entries.
 * Every call that moves the column or the cursor ends in clampCursor(), so after it cursorY lies
 * inside the selected column. entryUnderCursor() turns that pixel position into an index by
 * dividing it by the entry height.
 */
#include "view/browsercursor.h"

#include "control/filebrowser.h"

#include <algorithm>

namespace {

double entryCentre(int index)
{
    // With an entry height of h, index 2 gives 2h + h/2, the middle of the third entry.
    return index * FileBrowser::kEntryHeight + FileBrowser::kEntryHeight / 2.0;
}

} // namespace

int BrowserCursor::entryUnderCursor(const FileBrowser &browser) const
{
    const int count = browser.entryCount(m_column);
    if (count <= 0)
        return -1;
    return std::clamp(int(m_cursorY / FileBrowser::kEntryHeight), 0, count - 1);
}

void BrowserCursor::open(const FileBrowser &browser)
{
    m_shown = true;
    m_column = std::max(0, browser.columnCount() - 1);
    // A column with no chosen entry (a negative index) starts the cursor on entry 0.
    m_cursorY = entryCentre(std::max(0, browser.chosenIndex(m_column)));
    m_scroll = 0;
    m_horizontalMotion = false;
    clampCursor(browser);
}

void BrowserCursor::close()
{
    m_shown = false;
    m_scroll = 0;
    m_horizontalMotion = false;
}

void BrowserCursor::moveSelection(const FileBrowser &browser, int delta)
{
    m_column = std::clamp(m_column + delta, 0, std::max(0, browser.columnCount() - 1));
    clampCursor(browser);
}

void BrowserCursor::moveCursor(const FileBrowser &browser, double dy)
{
    m_cursorY += dy;
    clampCursor(browser);
}

void BrowserCursor::advance(const FileBrowser &browser)
{
    if (!m_shown || m_scroll == 0)
        return;
    m_cursorY += m_scroll * kScrollPixelsPerFrame;
    clampCursor(browser);
}

void BrowserCursor::activate(FileBrowser &browser)
{
    const int entry = entryUnderCursor(browser);
    if (entry < 0)
        return;
    browser.select(m_column, entry);
    // Opening a folder leaves exactly one column right of the selected one:
    // its listing.
    if (browser.columnCount() == m_column + 2) {
        m_column += 1;
        m_cursorY = entryCentre(0);
    }
    clampCursor(browser);
}

void BrowserCursor::clampCursor(const FileBrowser &browser)
{
    const int count = browser.entryCount(m_column);
    // The lowest allowed pixel is one short of the column's full height, so dividing it by the
    // entry height still gives count - 1. An empty column pins the cursor to 0.
    const double bottom = count > 0 ? count * FileBrowser::kEntryHeight - 1 : 0;
    m_cursorY = std::clamp(m_cursorY, 0.0, bottom);
}
