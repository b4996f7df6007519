// The service's end of the microcontroller link: the channel on port 3, the outgoing queue and
// the receiver, all on the window thread.
#include "service/core/DeviceControl.h"
#include "common/Dialect.h"
#include <cstddef>

#include "common/SharedNames.h"
#include "service/mcu/DeviceEvents.h"

namespace {

// The frames go to the channel object; without one (never created) nothing is sent.
class ChannelPort : public mcu::McuPort {
public:
    explicit ChannelPort(PlimsoFramework::CSerialInput* channel) : channel_(channel) {}
    bool HasChannel() const V2_OVERRIDE { return channel_ != NULL; }
    void Write(const uint8_t* bytes, size_t length) V2_OVERRIDE
    {
        (void)channel_->Write(bytes, static_cast<DWORD>(length));
    }
    void Pause(unsigned milliseconds) V2_OVERRIDE { Sleep(milliseconds); }

private:
    PlimsoFramework::CSerialInput* channel_;
};

} // namespace

void DeviceControl::StartPicComm()
{
    mcuChannel.Reset(new PlimsoFramework::CSerialInput(mcuPort, 57600, NOPARITY, 8, ONESTOPBIT, 512,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE, false,
                                                       L""));
    if (mcuChannel->IsOpen())
        (void)mcuChannel->StartMonitor(serviceWindow, NULL, NULL);
    else
        deviceLog->WriteEntry(L"StartPicComm", L"failed to open port");
}

void DeviceControl::QueueMcuMessage(HWND requester, const void* data, size_t length, uint8_t type)
{
    ChannelPort port(mcuChannel.Get());
    mcu::QueueMcuMessage(mcuQueue, port, requester, static_cast<const uint8_t*>(data), length,
                         type);
}

void DeviceControl::QueueMcuText(const std::string& text)
{
    QueueMcuMessage(NULL, text.data(), text.size(), mcu::kTypeText);
}

void DeviceControl::OnMcuByte(DWORD port, uint8_t byte)
{
    // The Bluetooth test's port posts the same message.
    if (port != mcuPort)
        return;
    ChannelPort channel(mcuChannel.Get());
    DeviceEvents events(*this);
    mcuReceiver.OnMcuByte(byte, mcuQueue, channel, events);
}

void DeviceControl::CheckMcuLine()
{
    // The line as the monitor thread saw it: when it last handed a byte on, and how many it
    // has posted, some of which may still wait in this thread's queue. Without a channel no byte
    // comes from the line, and none is on its way.
    mcu::LineActivity line;
    line.bytesRead = mcuReceiver.BytesReceived();
    line.quietMs = mcu::kLineIdleMs;
    if (!mcuChannel.IsEmpty() && mcuChannel->IsMonitoring()) {
        // The count before the time: the monitor sets the time before it counts each byte, so
        // a count that holds a byte comes with a time no older than that byte's.
        line.bytesRead = mcuChannel->BytesHandedOn();
        line.quietMs = GetTickCount() - mcuChannel->LastReadTick();
    }
    ChannelPort channel(mcuChannel.Get());
    mcuReceiver.OnLineIdle(line, mcuQueue, channel);
}

void DeviceControl::DropBootloaderRequest()
{
    ChannelPort channel(mcuChannel.Get());
    (void)mcu::DropBootloaderRequest(mcuQueue, channel);
}
