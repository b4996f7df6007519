#include "service/mcu/SerialInput.h"
#include <cstddef>

#include "common/SharedNames.h"
#include "platform/CePlatform.h"
#include "platform/CeSerial.h"

#include "common/Format.h"
#include "common/ScopedPtr.h"

#include <cwchar>
#include <string>

namespace PlimsoFramework {

namespace {

void Trace(const wchar_t* text, const wchar_t* more = L"")
{
    const std::wstring line = std::wstring(L"F serial: ") + text + more + L"\n";
    ce::DebugOutput(line.c_str());
}

// Line-setting flag bits of the device control block (the bit fields of DCB as one word).
const DWORD kBinary = 0x0001;
const DWORD kOutxCtsFlow = 0x0004;
const DWORD kDtrEnable = 0x0010;
const DWORD kTxContinueOnXoff = 0x0080;
const DWORD kAbortOnError = 0x4000;
const DWORD kRtsEnable = 0x1000;
const DWORD kRtsHandshake = 0x2000;

// How long a stopped monitor thread may take for its last record once it has set its exit
// event.
const DWORD kThreadEndMs = 5000;

DWORD& DcbFlags(DCB& dcb)
{
    // The flag bit fields follow the baud rate as one 32-bit word.
    return *reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(&dcb) + offsetof(DCB, BaudRate) +
                                     sizeof(DWORD));
}

} // namespace

CSerialInput::CSerialInput(DWORD portNumber, DWORD baudRate, BYTE parity, DWORD byteSize,
                           BYTE stopBits, DWORD readBlockSize, DWORD shareMode,
                           bool hardwareFlowControl, const wchar_t* deviceName)
    : portNumber_(portNumber), baudRate_(baudRate), parity_(parity), stopBits_(stopBits),
      byteSize_(byteSize), readBlockSize_(readBlockSize), targetWindow_(NULL),
      shareMode_(shareMode), dataCallback_(NULL), ringCallback_(NULL),
      deviceName_(deviceName ? deviceName : L""), isOpen_(false), bytesHandedOn_(0),
      lastReadTick_(0)
{
    Open(hardwareFlowControl);
}

CSerialInput::~CSerialInput()
{
    Close();
}

bool CSerialInput::Open(bool hardwareFlowControl)
{
    Trace(L"open port");
    wchar_t name[16];
    (void)FormatText(name, V2_COUNT_OF(name), L"COM%lu:", portNumber_);
    handle_.Reset(CreateFileW(ce::DeviceFileName(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                              shareMode_, NULL, OPEN_EXISTING, 0, NULL));
    if (!handle_.IsValid()) {
        GetLastError();
        isOpen_ = false;
        return false;
    }

    COMMTIMEOUTS timeouts;
    if (!GetCommTimeouts(handle_.Get(), &timeouts)) {
        Close();
        return false;
    }
    // A read returns at once with whatever is buffered.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 10;
    timeouts.WriteTotalTimeoutConstant = 1000;
    if (!SetCommTimeouts(handle_.Get(), &timeouts)) {
        Close();
        return false;
    }

    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_.Get(), &dcb)) {
        Close();
        return false;
    }
    dcb.BaudRate = baudRate_;
    dcb.ByteSize = static_cast<BYTE>(byteSize_);
    dcb.Parity = parity_;
    dcb.StopBits = stopBits_;

    DWORD& flags = DcbFlags(dcb);
    if (hardwareFlowControl) {
        flags &= ~kRtsEnable;
        flags |= kOutxCtsFlow | kRtsHandshake;
    } else {
        flags &= ~(kOutxCtsFlow | kRtsHandshake);
        flags |= kRtsEnable;
    }
    if (deviceName_ == L"Telit_HE910") {
        // The modem wants binary mode with DTR, and XON/XOFF limits of its own.
        flags &= kOutxCtsFlow | kRtsEnable | kRtsHandshake;
        flags |= kBinary | kDtrEnable | kTxContinueOnXoff | kAbortOnError;
        dcb.XonLim = 80;
        dcb.XoffLim = 200;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.ErrorChar = 0;
        dcb.EofChar = 0;
        dcb.EvtChar = 0;
        dcb.wReserved = 0;
        dcb.wReserved1 = 0;
    }
    if (!SetCommState(handle_.Get(), &dcb)) {
        Close();
        return false;
    }
    isOpen_ = true;
    return true;
}

void CSerialInput::Close()
{
    handle_.Close();
    isOpen_ = false;
}

bool CSerialInput::Write(const BYTE* bytes, DWORD length)
{
    DWORD written = 0;
    if (!WriteFile(handle_.Get(), bytes, length, &written, NULL)) {
        ce::DebugOutput(L"Write port error\n");
        return false;
    }
    if (written != length) {
        ce::DebugOutput(L"Write port error: not all bytes were written\n");
        return false;
    }
    return true;
}

bool CSerialInput::WriteText(const wchar_t* text)
{
    if (text == NULL || *text == 0)
        return false;
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(CP_ACP, 0, text, -1, NULL, 0, NULL, &usedDefault);
    if (length <= 1 || usedDefault)
        return false; // nothing to write, or characters the code page cannot carry
    ScopedArray<char> bytes(new char[length]);
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, bytes.Get(), length, NULL, NULL) <= 1)
        return false;
    return Write(reinterpret_cast<const BYTE*>(bytes.Get()), static_cast<DWORD>(length - 1));
}

bool CSerialInput::StartMonitor(HWND targetWindow, SerialDataCallback dataCallback,
                                SerialRingCallback ringCallback)
{
    Trace(L"StartMon");
    if (!handle_.IsValid())
        return false;
    targetWindow_ = targetWindow;
    dataCallback_ = dataCallback;
    ringCallback_ = ringCallback;
    PurgeComm(handle_.Get(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    InterlockedExchange(&lastReadTick_, static_cast<LONG>(GetTickCount()));
    exitEvent_.Reset(CreateEventW(NULL, FALSE, FALSE, NULL));
    monitorThread_.Reset(CreateThread(NULL, 0, MonitorThread, this, 0, NULL));
    if (!monitorThread_.IsValid()) {
        Close();
        return false;
    }
    return true;
}

void CSerialInput::StopMonitor()
{
    Trace(L"StopMon");
    if (handle_.IsValid()) {
        // An empty event mask ends the monitor thread's pending wait. The thread may be between
        // two waits (reading or handing bytes on) when the mask is cleared; it then waits again,
        // so the mask is cleared again until the thread has ended.
        ce::SetCommMask(handle_.Get(), 0);
        if (exitEvent_.IsValid()) {
            while (WaitForSingleObject(exitEvent_.Get(), 100) == WAIT_TIMEOUT)
                ce::SetCommMask(handle_.Get(), 0);
        }
    }
    // The thread still records its end after the event: it is gone before the channel is, so no
    // thread of the channel runs on while its owner is released or the program ends.
    if (monitorThread_.IsValid()) {
        (void)WaitForSingleObject(monitorThread_.Get(), kThreadEndMs);
        monitorThread_.Close();
    }
}

DWORD CSerialInput::BytesHandedOn() const
{
    return static_cast<DWORD>(InterlockedCompareExchange(&bytesHandedOn_, 0, 0));
}

DWORD CSerialInput::LastReadTick() const
{
    return static_cast<DWORD>(InterlockedCompareExchange(&lastReadTick_, 0, 0));
}

void CSerialInput::NoteByteHandedOn()
{
    // The time before the count: a check that reads the count first then sees a time no older
    // than the last byte it counts.
    InterlockedExchange(&lastReadTick_, static_cast<LONG>(GetTickCount()));
    InterlockedIncrement(&bytesHandedOn_);
}

bool CSerialInput::IsMonitoring()
{
    if (!exitEvent_.IsValid())
        return false;
    return WaitForSingleObject(exitEvent_.Get(), 0) != WAIT_OBJECT_0;
}

DWORD WINAPI CSerialInput::MonitorThread(LPVOID self)
{
    static_cast<CSerialInput*>(self)->Monitor();
    return 0;
}

void CSerialInput::Monitor()
{
    Trace(L"start comm thread");
    if (!ce::SetCommMask(handle_.Get(), EV_RXCHAR | (ringCallback_ ? EV_RING : 0))) {
        Close();
        // StopMonitor must not wait for a thread that has already ended.
        SetEvent(exitEvent_.Get());
        return;
    }
    ScopedArray<BYTE> buffer(new BYTE[readBlockSize_]);
    while (handle_.IsValid()) {
        DWORD mask = 0;
        if (!ce::WaitCommEvent(handle_.Get(), &mask)) {
            wchar_t code[16];
            (void)FormatText(code, V2_COUNT_OF(code), L"%lu", GetLastError());
            Trace(L"terminate thread: ", code);
            break;
        }
        if (mask & EV_RXCHAR) {
            DWORD count = 0;
            do {
                if (!ce::ReadFile(handle_.Get(), buffer.Get(), readBlockSize_, &count)) {
                    Trace(L"force terminate thread");
                    SetEvent(exitEvent_.Get());
                    return;
                }
                if (targetWindow_ != NULL) {
                    // Each byte is timed and counted before it is posted (and uncounted when the
                    // post fails): a check on the window thread that finds every counted byte
                    // arrived and the time old has really seen the line quiet, even while a
                    // long block is still being posted.
                    for (DWORD i = 0; i < count; ++i) {
                        NoteByteHandedOn();
                        if (!PostMessageW(targetWindow_, WM_SERIAL_BYTE, buffer[i], portNumber_))
                            InterlockedDecrement(&bytesHandedOn_);
                    }
                } else if (dataCallback_ != NULL) {
                    if (count > 0) {
                        InterlockedExchange(&lastReadTick_, static_cast<LONG>(GetTickCount()));
                        InterlockedExchangeAdd(&bytesHandedOn_, static_cast<LONG>(count));
                    }
                    dataCallback_(portNumber_, buffer.Get(), count);
                }
            } while (count == readBlockSize_);
        } else if (mask & EV_RING) {
            if (ringCallback_ != NULL)
                ringCallback_(portNumber_);
        } else if (mask == 0) {
            Trace(L"zero comm mask");
            break;
        }
    }
    if (!handle_.IsValid())
        Trace(L"inv handle");
    SetEvent(exitEvent_.Get());
    Trace(L"stop comm thread");
}

} // namespace PlimsoFramework
