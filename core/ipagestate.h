#pragma once

// Implemented by every tool page besides QWidget. The main window calls restoreState once right
// after creating the page, and saveState on every created page when it closes.
class IPageState
{
public:
    virtual ~IPageState() = default;
    virtual void saveState() = 0;
    virtual void restoreState() = 0;
};
