// A serial port with a monitor thread that hands every received byte on, as one posted window
// message per byte or through a callback. It knows nothing of what the bytes mean.
#pragma once

#include "common/Dialect.h"
#include "common/win32/Handle.h"

#include <windows.h>

#include <string>

namespace PlimsoFramework {

typedef void (*SerialDataCallback)(DWORD portNumber, BYTE* buffer, DWORD count);
typedef void (*SerialRingCallback)(DWORD portNumber);

class CSerialInput {
public:
    CSerialInput(DWORD portNumber, DWORD baudRate, BYTE parity, DWORD byteSize, BYTE stopBits,
                 DWORD readBlockSize, DWORD shareMode, bool hardwareFlowControl,
                 const wchar_t* deviceName);

    // Owners call StopMonitor before destroying the object.
    virtual ~CSerialInput();
    virtual bool Open(bool hardwareFlowControl);
    virtual void Close();
    virtual bool WriteText(const wchar_t* text);
    virtual bool Write(const BYTE* bytes, DWORD length);
    virtual bool StartMonitor(HWND targetWindow, SerialDataCallback dataCallback,
                              SerialRingCallback ringCallback);
    virtual void StopMonitor();
    virtual bool IsMonitoring();
    virtual DWORD GetPortNumber() { return portNumber_; }
    virtual bool IsOpen() { return isOpen_; }
    virtual DWORD GetBaudRate() { return baudRate_; }
    virtual std::wstring GetDeviceName() { return deviceName_; }

    // What the monitor thread has seen of the line, for a check on another thread: the bytes it
    // has handed on in all (wrapping), and the tick count at which it last handed one on (the
    // start of the monitor before the first).
    DWORD BytesHandedOn() const;
    DWORD LastReadTick() const;

private:
    static DWORD WINAPI MonitorThread(LPVOID self);
    void Monitor();
    void NoteByteHandedOn();

    win32::UniqueHandle handle_; // the port
    DWORD portNumber_;
    DWORD baudRate_;
    BYTE parity_;
    BYTE stopBits_;
    DWORD byteSize_;
    DWORD readBlockSize_;
    HWND targetWindow_;
    DWORD shareMode_;
    SerialDataCallback dataCallback_;
    SerialRingCallback ringCallback_;
    win32::UniqueHandle exitEvent_;     // set by the monitor thread as it ends
    win32::UniqueHandle monitorThread_; // waited for when the monitor stops
    std::wstring deviceName_;
    bool isOpen_;
    mutable volatile LONG bytesHandedOn_;
    mutable volatile LONG lastReadTick_;

    V2_NO_COPY(CSerialInput);
};

} // namespace PlimsoFramework
