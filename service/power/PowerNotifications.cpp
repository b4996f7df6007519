#include "service/power/PowerNotifications.h"
#include <cstddef>

#include "platform/CePlatform.h"
#include "service/core/SharedNames.h"

#include <new>

namespace {

// Everything the reader uses; it owns this copy and frees it.
struct ReaderStart {
    HANDLE queue;
    HWND target;
    HANDLE stop;
};

DWORD WINAPI PowerNotificationThread(LPVOID parameter)
{
    const ReaderStart start = *static_cast<ReaderStart*>(parameter);
    delete static_cast<ReaderStart*>(parameter);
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
    ReaderStart* start = notifications_ != NULL ? new (std::nothrow) ReaderStart : NULL;
    if (start != NULL) {
        start->queue = queue_;
        start->target = target;
        start->stop = stop_.Get();
        thread_.Reset(CreateThread(NULL, 0, PowerNotificationThread, start, 0, NULL));
    }
    if (!thread_.IsValid()) {
        delete start;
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
