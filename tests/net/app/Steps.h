// Steps that a test of the real main window runs from the event loop, in
// order, whichever modal loop runs then (a window's, a box's): each acts once
// its condition holds.
#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>

namespace mainsim {

class Steps
{
public:
    Steps() { Tick(); }
    void Then(std::string what, std::function<bool()> when, std::function<void()> act)
    {
        m_steps.push_back({std::move(what), std::move(when), std::move(act)});
    }
    void Then(std::string what, std::function<void()> act) { Then(std::move(what), nullptr, std::move(act)); }
    bool Done() const { return m_steps.empty() && m_running == 0; }
    std::string Waiting() const { return m_steps.empty() ? std::string() : m_steps.front().what; }

private:
    struct Step
    {
        std::string what;
        std::function<bool()> when;
        std::function<void()> act;
    };
    // A timer of its own for each look: the next look comes also while an
    // act runs a loop of its own (a box's), which a repeating timer, never
    // fired again inside its own call, would not.
    void Tick()
    {
        QTimer::singleShot(10, &m_owner, [this] { Tick(); });
        // A condition that reads the painted screen runs the events itself:
        // a look from inside it would take the very step being looked at.
        if (m_looking)
            return;
        while (!m_steps.empty()) {
            Step& s = m_steps.front();
            if (s.when) {
                m_looking = true;
                const bool ready = s.when();
                m_looking = false;
                if (!ready)
                    return;
            }
            Step step = std::move(s);
            m_steps.pop_front();
            ++m_running;
            step.act();
            --m_running;
        }
    }
    QObject m_owner;
    std::deque<Step> m_steps;
    int m_running = 0;      // acts under way
    bool m_looking = false; // a condition under way
};

} // namespace mainsim
