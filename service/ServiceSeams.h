// What the service's owner hands its parts: each part gets the few of these it needs, by
// reference, when it is made, and reaches nothing else of the service.
#pragma once

#include <windows.h>

#include "common/Types.h"

#include <cstddef>
#include <string>

// The device log as the parts write it. Entries written once the log is gone for good (after
// the platform's final release) are dropped.
class LogSink {
public:
    virtual ~LogSink() {}
    virtual void WriteEntry(const std::wstring& tag, const std::wstring& text) = 0;
    // Only while the device's verbose marker file exists.
    virtual void WriteVerbose(const std::wstring& tag, const std::wstring& text) = 0;
    virtual void WriteError(const std::wstring& tag, const std::wstring& text) = 0;
};

// The microcontroller's outgoing queue: every command the device sends goes through it.
class McuSender {
public:
    virtual ~McuSender() {}
    // One payload of the given type; the requester (or NULL) gets the acknowledgement's data.
    virtual void QueueMcuMessage(HWND requester, const void* data, size_t length, uint8_t type) = 0;
    // A text command, with no requester.
    virtual void QueueMcuText(const std::string& text) = 0;
    // The update is over: a bootloader request left unanswered at the queue head goes.
    virtual void DropBootloaderRequest() = 0;
};

// The AAC application, looked up by its window class each time; when it is not running nothing
// is delivered and the caller goes on.
class AacApplication {
public:
    virtual ~AacApplication() {}
    // One of its control commands (kLumenoBeforeSuspend, ...), sent.
    virtual void Tell(WPARAM command) = 0;
    // A key event's letter, posted.
    virtual void PostKey(wchar_t letter) = 0;
    virtual bool IsRunning() = 0;
};
