// The microphone's recording route: it replaces whatever route the audio chain had, and that
// route is the one restored afterwards.
#pragma once

#include "common/Dialect.h"

#include "service/audio/Audio.h"

class MicrophoneRouting {
public:
    explicit MicrophoneRouting(CAudio& audio) : audio_(audio), remembered_(kNone) {}

    // Keeps the present route and routes the microphone.
    void RouteForRecording()
    {
        remembered_ = audio_.GetRoutingMode();
        audio_.SetAudioRoute(audio::kRouteMicrophone);
    }

    // Back to the kept route; without one nothing changes.
    void RestoreRoute()
    {
        if (remembered_ == kNone)
            return;
        audio_.SetAudioRoute(remembered_);
        remembered_ = kNone;
    }

private:
    static const int kNone = -1;
    CAudio& audio_;
    int remembered_;

    V2_NO_COPY(MicrophoneRouting);
};
