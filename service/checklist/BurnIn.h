// The checklist's burn-in test without the platform: the device plays its burn-in sound over
// and over at full volume with the display on, and after every pass writes how long it has run
// since the start and the battery capacity it started with. The loop has no end of its own: on
// the device it ends when the battery gives out, and the last file written tells how long the
// battery lasted.
#pragma once

#include "common/Types.h"

namespace checklist {

// Every test item but the camera must be ticked before the burn-in, or the operator confirms.
const int kBurnInItemCount = 16;
extern const int kBurnInItems[kBurnInItemCount];

extern const wchar_t kBurnInSound[]; // "\flashdisk\plimso\burn.wav"
extern const wchar_t
    kUncheckedQuestion[]; // "Not all checkboxes are checked. Do you want to continue?"
extern const wchar_t kUncheckedCaption[]; // "Doublechecking ..."

// Longer than this many seconds is written as "over one year".
const uint32_t kOneYearSeconds = 32140800;

const int kBurnInVolume = 100;
const int kBurnInBrightness = 50;

// What the test needs of the device. Any of the steps of a pass may raise a failure (throw);
// that ends the test.
class BurnInHost {
public:
    virtual ~BurnInHost() {}
    virtual int BatteryCapacity() = 0; // percent, -1 before the first battery report
    virtual uint32_t TickCount() = 0;  // milliseconds
    virtual bool IsChecked(int controlId) = 0;
    virtual bool AskToContinue() = 0; // the Yes/No question; true for Yes
    virtual void SetVolume(int percent) = 0;
    virtual void SetBrightness(int level) = 0;
    virtual void SetSpeakerAmp(bool on) = 0;
    // Power state "on", forced: the display stays lit and the device awake.
    virtual void ForcePowerOn() = 0;
    // Synchronous; a sound that cannot be played is skipped.
    virtual void PlayBurnSound() = 0;
    virtual void WriteBurnInResult(int startCapacity, uint32_t elapsedSeconds) = 0;
};

// Runs until a failure is raised inside the loop, then returns; returns at once when the
// operator does not want to go on with unticked items.
void RunBurnInTest(BurnInHost& host);

} // namespace checklist
