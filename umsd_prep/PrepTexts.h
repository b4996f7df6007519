// The texts the conversion tool shows, all in message boxes captioned "Mass storage".
#pragma once

namespace prep {

const wchar_t kCaption[] = L"Mass storage";
const wchar_t kNoStickText[] = L"USB stick is not configured correctly.";
const wchar_t kQuestionText[] =
    L"This will alter your device so it becomes a USB Mass Storage device. Do you want to "
    L"continue?";
const wchar_t kPatienceText[] =
    L"This operation may take several minutes. Please be patient and make sure your device is "
    L"powered!";
const wchar_t kDoneText[] =
    L"Your device has been succesfully altered. Please remove the USB stick and press OK to "
    L"continue. The device will restart.\n\nPlease also make sure Lumeno on your PC is at least "
    L"version 4.3.4 to be able to import/export documents.\n\n";
// When not every tree reached the memory card nothing was removed and the USB function driver
// was not switched: the restart brings the device back as it was.
const wchar_t kNotAlteredText[] =
    L"Your device could not be altered: not all files could be copied to the memory card, so "
    L"nothing was removed. Please remove the USB stick and press OK to continue. The device will "
    L"restart.";

} // namespace prep
