#pragma once

class Description;

// What a parameter set asks of the input it belongs to. The media inputs
// implement it; a set without an owner (a copy, a test fixture) neither
// reloads nor reads or writes the settings store.
//
// Both calls come on the GUI thread, from the set's own operations.
class DescriptionOwner {
public:
    virtual ~DescriptionOwner() = default;

    // Re-deliver the current picture: the layout moved into or out of an
    // interleaved layout, which changes the geometry the picture reports.
    virtual void reloadPicture() = 0;
    // Fills `out` with the defaults a stored set falls back to.
    virtual void defaultDescription(Description &out) = 0;

protected:
    DescriptionOwner() = default;
    DescriptionOwner(const DescriptionOwner &) = default;
    DescriptionOwner &operator=(const DescriptionOwner &) = default;
};
