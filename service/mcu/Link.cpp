#include "service/mcu/Link.h"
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

namespace mcu {

Link::Link(LogSink& log, LinkEvents& events)
    : log_(log), events_(events), serviceWindow_(NULL), mcuPort_(kMcuPort), irLength_(0)
{
}

void Link::StartPicComm()
{
    mcuChannel_.Reset(new PlimsoFramework::CSerialInput(mcuPort_, 57600, NOPARITY, 8, ONESTOPBIT,
                                                        512, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                        false, L""));
    if (mcuChannel_->IsOpen())
        (void)mcuChannel_->StartMonitor(serviceWindow_, NULL, NULL);
    else
        log_.WriteEntry(L"StartPicComm", L"failed to open port");
}

void Link::QueueMcuMessage(HWND requester, const void* data, size_t length, uint8_t type)
{
    ChannelPort port(mcuChannel_.Get());
    mcu::QueueMcuMessage(mcuQueue_, port, requester, static_cast<const uint8_t*>(data), length,
                         type);
}

void Link::QueueMcuText(const std::string& text)
{
    QueueMcuMessage(NULL, text.data(), text.size(), mcu::kTypeText);
}

void Link::OnMcuByte(DWORD port, uint8_t byte)
{
    // The Bluetooth test's port posts the same message.
    if (port != mcuPort_)
        return;
    ChannelPort channel(mcuChannel_.Get());
    DeviceEvents events(*this, events_, log_, serviceWindow_);
    mcuReceiver_.OnMcuByte(byte, mcuQueue_, channel, events);
}

void Link::CheckMcuLine()
{
    // The line as the monitor thread saw it: when it last handed a byte on, and how many it
    // has posted, some of which may still wait in this thread's queue. Without a channel no byte
    // comes from the line, and none is on its way.
    mcu::LineActivity line;
    line.bytesRead = mcuReceiver_.BytesReceived();
    line.quietMs = mcu::kLineIdleMs;
    if (!mcuChannel_.IsEmpty() && mcuChannel_->IsMonitoring()) {
        // The count before the time: the monitor sets the time before it counts each byte, so
        // a count that holds a byte comes with a time no older than that byte's.
        line.bytesRead = mcuChannel_->BytesHandedOn();
        line.quietMs = GetTickCount() - mcuChannel_->LastReadTick();
    }
    ChannelPort channel(mcuChannel_.Get());
    mcuReceiver_.OnLineIdle(line, mcuQueue_, channel);
}

void Link::DropBootloaderRequest()
{
    ChannelPort channel(mcuChannel_.Get());
    (void)mcu::DropBootloaderRequest(mcuQueue_, channel);
}

void Link::Close()
{
    if (!mcuChannel_.IsEmpty()) {
        mcuChannel_->StopMonitor();
        mcuChannel_.Reset();
    }
    irBuffer_.Reset();
    irLength_ = 0;
}

} // namespace mcu
