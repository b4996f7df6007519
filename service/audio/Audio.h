// Audio codec, amplifiers and the real-time clock chip.
#pragma once

class CAudio {
public:
    void InitAudio();
    void AudioPowerDown();
    void SetVolume(unsigned percent);
    void SetSpeakerAmp(bool on);
    void ToggleSpeakerAmp();
    void SetHeadphoneAmp(bool on);
    void ToggleHeadphoneAmp();
    void SetMicrophone(bool on);
    bool IsMicrophoneOn() const { return microphoneOn_; }
    void SetAudioRoute(int mode);
    int GetRoutingMode() const { return routingMode_; }
    void SetPin10(bool on);

private:
    int routingMode_ = 1;
    bool microphoneOn_ = false;
    bool speakerAmpOn_ = false;
    bool headphoneAmpOn_ = false;
};

class CClock {
public:
    void Init();
};
