// What a call reported by the phone changes on the desktop. The main channel passes on
// "Ringing" and "Idle"; both hand the playback state 8 to the music panel (which pauses on the
// first and resumes on the next), and the dashboard's expanded notification views switch to
// their in-call state while a call rings.
//
// Threads: main thread.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>

struct CallStateRoad {
    // The main window controller's music road: value, name, source-display flag.
    std::function<void(const QVariant&, const QString&, bool)> setPlayMusicView;
    // The dashboard's expanded views: 1 in a call, 0 otherwise.
    std::function<void(int)> setExpandableViewState;

    // `srcWfdSupport`: the connection shows the phone's screen (its ptlType is not 0).
    void updateLoomWireStateWithCallState(const QString& callState, bool srcWfdSupport) const {
        const bool ringing = callState == QLatin1String("Ringing");
        if (!ringing && callState != QLatin1String("Idle")) {
            return;
        }
        if (setPlayMusicView) {
            setPlayMusicView(QStringLiteral("8"), QStringLiteral("MusicPlaybackState"), srcWfdSupport);
        }
        if (setExpandableViewState) {
            setExpandableViewState(ringing ? 1 : 0);
        }
    }
};
