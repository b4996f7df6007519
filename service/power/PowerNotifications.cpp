#include "service/power/PowerNotifications.h"
#include <cstddef>

#include "common/SharedNames.h"
#include "common/win32/Thread.h"
#include "platform/CePlatform.h"

namespace {

// Everything the reader uses.
struct ReaderStart {
    HANDLE queue;
    HWND target;
    HANDLE stop;
};

DWORD PowerNotificationThread(const ReaderStart& start)
{
    const HANDLE waitFor[2] = {start.stop, start.queue};
    while (WaitForMultipleObjects(2, waitFor, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        BYTE message[648] = {};
        DWORD read = 0;
        // The queue is signalled: its message is there, no need to wait for it.
        if (!ce::ReadMsgQueue(start.queue, message, sizeof message, &read, 0))
            continue;
        const DWORD type = *reinterpret_cast<DWORD*>(message);
        if (read >= 16 && type == ce::PBT_RESUME)
            PostMessageW(start.target, WM_POWER_NOTIFY, kPowerNotifyResume, 0);
    }
    return 0;
}

} // namespace

bool PowerNotifications::Start(HWND target)
{
    Stop();
    stop_.Reset(CreateEventW(NULL, TRUE, FALSE, NULL));
    if (!stop_.IsValid())
        return false;
    const ce::MsgQueueOptions options = {3, 216, true};
    queue_ = ce::CreateMsgQueue(L"PMThreadQueue", options);
    if (queue_ == NULL)
        return false;
    notifications_ = ce::RequestPowerNotifications(queue_, ce::POWER_NOTIFY_ALL);
    if (notifications_ != NULL) {
        const ReaderStart start = {queue_, target, stop_.Get()};
        thread_.Reset(win32::StartThread(PowerNotificationThread, start));
    }
    if (!thread_.IsValid()) {
        Stop();
        return false;
    }
    return true;
}

void PowerNotifications::Stop()
{
    if (thread_.IsValid()) {
        SetEvent(stop_.Get());
        WaitForSingleObject(thread_.Get(), INFINITE);
        thread_.Close();
    }
    if (queue_ != NULL)
        ce::CloseMsgQueue(queue_);
    queue_ = NULL;
    if (notifications_ != NULL)
        ce::StopPowerNotifications(notifications_);
    notifications_ = NULL;
    stop_.Close();
}
