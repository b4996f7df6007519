// What the service passes to the AAC application's window. The window is looked up by class
// each time; when the application is not running nothing is delivered and the caller goes on.
#pragma once

#include <windows.h>

#include "common/Dialect.h"
#include "service/ServiceSeams.h"

class LumenoApplication : public AacApplication {
public:
    // Registers the application's control message.
    LumenoApplication();

    // The registered control message, sent: 1 before a suspend, 2 after a resume, 3 to close.
    void Tell(WPARAM command) V2_OVERRIDE;
    // A key event: the letter posted as WM_SERIAL_BYTE with lParam 3.
    void PostKey(wchar_t letter) V2_OVERRIDE;
    bool IsRunning() V2_OVERRIDE;

private:
    UINT controlMessage_;

    V2_NO_COPY(LumenoApplication);
};
