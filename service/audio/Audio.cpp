#include "service/audio/Audio.h"

// The codec, amplifier and clock-chip register sequences are not on this build of the service
// yet: these operations keep the service's view of the audio state and leave the chips as the
// module's boot left them.
void CAudio::InitAudio() {}
void CAudio::AudioPowerDown() {}
void CAudio::SetVolume(unsigned) {}
void CAudio::SetSpeakerAmp(bool on) { speakerAmpOn_ = on; }
void CAudio::ToggleSpeakerAmp() { SetSpeakerAmp(!speakerAmpOn_); }
void CAudio::SetHeadphoneAmp(bool on) { headphoneAmpOn_ = on; }
void CAudio::ToggleHeadphoneAmp() { SetHeadphoneAmp(!headphoneAmpOn_); }
void CAudio::SetMicrophone(bool on) { microphoneOn_ = on; }
void CAudio::SetAudioRoute(int mode) { routingMode_ = mode; }
void CAudio::SetPin10(bool) {}
void CClock::Init() {}
