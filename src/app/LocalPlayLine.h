// The line under the playback buttons while a local playback runs: the set
// play shows, and what play meets at the moment it meets it (a set cut short
// and where play goes on, a pause at an end of a download and what comes
// next that way, a set left out that cannot be read). It is told there and
// not in a box, so that play and the operator's transport clicks go on
// whatever window is open, and the line says the state of play as it is:
// a pause's words stay while play stands there, a crossing's while play
// shows the set it crossed into. Headless: the main window feeds it on the
// GUI thread in the order the play thread told, and shows its text.
#pragma once

#include "local/LocalRecords.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CLocalPlayLine
{
public:
    // A new playback: no set shown, nothing told.
    void Begin();
    // Play shows the set `name` now.
    void Showing(const std::string& name);
    // Play met the end of a set cut short.
    void Cut(const LocalPlayCut& cut);
    // Play paused at an end of a download (`forward`: its end); the next
    // command that way goes on into the download `name`.
    void NextDownload(const std::string& name, bool forward);
    // Play paused at an end of what it plays: nothing follows that way.
    void AtEnd(bool forward);
    // Play passed the set `name`, which cannot be read; `missing` names its
    // files that cannot be found (empty when none is).
    void Skipped(const std::string& name, const std::string& missing);
    // A playback command took effect: one that moves play takes the words of
    // the pause it ends away.
    void CommandDone(int command);

    // The words, the string table's texts by `loadString`.
    QString Text(const std::function<QString(int)>& loadString) const;

private:
    enum class Kind
    {
        Cut,
        NextDownload,
        AtEnd,
        Skipped,
    };
    struct Told
    {
        Kind kind = Kind::Cut;
        LocalPlayCut cut;
        std::string name, missing;
        bool forward = true;
        // Told while play stands paused: gone once play moves.
        bool pause = false;
        // The set shown when it was told, counted: what was told before a
        // set shows is carried into that set, and goes when play leaves it.
        int shown = 0;
        bool operator==(const Told& o) const
        {
            return kind == o.kind && cut == o.cut && name == o.name && missing == o.missing &&
                   forward == o.forward;
        }
    };
    void Add(Told told);

    std::string m_set;
    int m_nShown = 0;
    std::vector<Told> m_told;
};
