// The video grid's side of the full-screen layout bar, standing in for the
// grid in the bar's tests: the layouts the bar asks for, and the presses
// that reach the grid itself.
#pragma once

#include "app/SplitBar.h"
#include "platform/Wnd.h"

#include <vector>

class SplitGridStandIn : public Wnd
{
public:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == WM_SPLIT_SELECT)
            selected.push_back(static_cast<int>(wParam));
        return Wnd::WindowProc(msg, wParam, lParam);
    }
    std::vector<int> selected;
    int clicks = 0; // presses that reached the grid itself

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        ++clicks;
        Wnd::mousePressEvent(e);
    }
};
