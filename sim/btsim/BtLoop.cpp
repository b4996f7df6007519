#include "BtLoop.h"

#include "BtCommands.h"
#include "sim/simcore/Process.h"

#include <algorithm>
#include <deque>
#include <termios.h>

namespace btsim {

namespace {

constexpr size_t kMaxQueued = 1 << 20; // bytes nobody reads are dropped beyond this
// Raw until the device program sets its line; at 9600 baud, so that the log shows whether the
// program set the module's rate.
const simcore::Identity kIdentity = {"btsim", "bt> ", B9600};

using simcore::HexBytes;
using simcore::PortWrite;

// "115200 8N1", "9600 7E2 rtscts".
std::string DescribeLine(const termios& tio)
{
    struct Speed {
        speed_t code;
        const char* baud;
    };
    static const Speed kSpeeds[] = {
        {B1200, "1200"},     {B2400, "2400"},     {B4800, "4800"},     {B9600, "9600"},
        {B19200, "19200"},   {B38400, "38400"},   {B57600, "57600"},   {B115200, "115200"},
        {B230400, "230400"}, {B460800, "460800"}, {B921600, "921600"},
    };
    std::string text = "other";
    const speed_t speed = cfgetospeed(&tio);
    for (const Speed& s : kSpeeds) {
        if (s.code == speed)
            text = s.baud;
    }
    const tcflag_t size = tio.c_cflag & CSIZE;
    text += ' ';
    text += size == CS5 ? '5' : size == CS6 ? '6' : size == CS7 ? '7' : '8';
    text += (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    text += (tio.c_cflag & CSTOPB) ? '2' : '1';
    if (tio.c_cflag & CRTSCTS)
        text += " rtscts";
    return text;
}

class Simulator : public simcore::Simulation, public BtHost, public ModuleLine {
public:
    explicit Simulator(const BtOptions& options)
        : process_(kIdentity, options.common, *this), module_(*this)
    {
        module_.replies = options.replies;
        (void)module_.SetPartner(options.partner);
    }

    int Run() { return process_.Run(); }

    // Simulation
    void OnPtyOpen() override { lastLine_ = LineSettings(); }
    CommandResult RunCommand(const std::string& line) override { return RunBtCommand(*this, line); }
    void OnPtyInput(const uint8_t* data, size_t length) override;
    void PumpOutput() override;
    bool OutputBlocked() const override { return txBlocked_; }

    // BtHost
    BtModule& Module() override { return module_; }
    void SendFrame(uint8_t link, const std::string& data) override;
    void WriteRaw(const Bytes& bytes) override { Queue(bytes, "tx raw " + HexBytes(bytes)); }
    size_t CountRx(const TextPattern& pattern) const override { return process_.CountRx(pattern); }
    std::string LineSettings() const override;

    // ModuleLine
    void Note(const std::string& text) override { Log("note " + text); }

private:
    void Log(const std::string& text) { process_.Log().Write(text); }
    void Queue(Bytes bytes, const std::string& logText);
    void OnFrame(uint8_t link, const Bytes& data);
    void FlushStray();
    void NoteLineChange();

    simcore::Process process_;
    BtModule module_;
    FrameReader reader_;
    std::deque<Bytes> txQueue_;
    size_t txSent_ = 0; // of the queue's first item
    size_t txQueued_ = 0;
    bool txBlocked_ = false;
    Bytes stray_;
    std::string lastLine_;
};

std::string Simulator::LineSettings() const
{
    termios tio{};
    if (!process_.GetLine(tio))
        return "unknown";
    return DescribeLine(tio);
}

void Simulator::NoteLineChange()
{
    const std::string line = LineSettings();
    if (line == lastLine_)
        return;
    lastLine_ = line;
    Log("line " + line);
}

void Simulator::SendFrame(uint8_t link, const std::string& data)
{
    const Bytes frame = EncodeFrame(link, data);
    const std::string where = link == kControlLink ? "" : "link " + HexBytes(&link, 1) + " ";
    Queue(frame, "tx " + where +
                     simcore::QuotedText(reinterpret_cast<const uint8_t*>(data.data()),
                                         std::min(data.size(), kMaxFrameData)));
}

void Simulator::Queue(Bytes bytes, const std::string& logText)
{
    Log(logText);
    if (txQueued_ + bytes.size() > kMaxQueued) {
        Note("output dropped: the device does not read the port");
        return;
    }
    txQueued_ += bytes.size();
    txQueue_.push_back(std::move(bytes));
}

void Simulator::PumpOutput()
{
    txBlocked_ = false;
    while (!txQueue_.empty()) {
        const Bytes& item = txQueue_.front();
        size_t n = 0;
        const PortWrite wrote = process_.Write(item.data() + txSent_, item.size() - txSent_, n);
        if (wrote == PortWrite::Full) {
            txBlocked_ = true;
            return;
        }
        if (wrote == PortWrite::Wrote)
            txSent_ += n;
        if (wrote == PortWrite::Failed || txSent_ == item.size()) {
            txQueued_ -= item.size();
            txQueue_.pop_front();
            txSent_ = 0;
        }
    }
}

void Simulator::FlushStray()
{
    if (stray_.empty())
        return;
    Log("rx stray " + HexBytes(stray_));
    stray_.clear();
}

void Simulator::OnPtyInput(const uint8_t* data, size_t length)
{
    NoteLineChange();
    for (size_t i = 0; i < length; ++i) {
        switch (reader_.Push(data[i])) {
        case FrameReader::Result::None: break;
        case FrameReader::Result::Stray:
            stray_.insert(stray_.end(), reader_.Rejected().begin(), reader_.Rejected().end());
            if (stray_.size() >= 64)
                FlushStray();
            break;
        case FrameReader::Result::Bad:
            FlushStray();
            Log("rx bad-frame " + HexBytes(reader_.Rejected()));
            break;
        case FrameReader::Result::Frame:
            FlushStray();
            OnFrame(reader_.Link(), reader_.Data());
            break;
        }
    }
    FlushStray();
}

void Simulator::OnFrame(uint8_t link, const Bytes& data)
{
    if (link != kControlLink) {
        Log("rx link " + HexBytes(&link, 1) + " " + HexBytes(data));
        return;
    }
    Log("rx " + simcore::QuotedText(data.data(), data.size()));
    const std::string command(data.begin(), data.end());
    module_.OnCommand(command);
    process_.OnReceivedText(command);
}

} // namespace

int RunBtSimulator(const BtOptions& options)
{
    Simulator simulator(options);
    return simulator.Run();
}

} // namespace btsim
