#pragma once

#include "params/description.h"
#include "params/descriptionowner.h"

// The owner a media input would be, for the params tests: holds one set,
// counts the picture reloads the set asks for and hands out `defaults` as the
// set a stored set falls back to. A test changes `defaults` to stand for an
// input whose defaults differ from the built-in ones (a fisheye camera).
// GUI thread, like the sets.
class TestDescriptionOwner : public DescriptionOwner {
public:
    TestDescriptionOwner()
        : m_description(this)
    {
    }
    TestDescriptionOwner(const TestDescriptionOwner &) = delete;
    TestDescriptionOwner &operator=(const TestDescriptionOwner &) = delete;

    Description *description() { return &m_description; }

    void reloadPicture() override { ++reloads; }
    void defaultDescription(Description &out) override { out = defaults; }

    Description defaults; // free-standing: no owner, no group
    int reloads = 0;

private:
    Description m_description;
};
