#include "sim/simcore/ControlSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace simcore {

namespace {

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

bool SocketAddress::Open(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        errno = EINVAL;
        return false;
    }
    folder_.Reset(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_)
        return false;
    short_ = "/proc/self/fd/" + std::to_string(folder_.Get()) + "/" + name;
    sockaddr_un addr;
    return FillAddress(short_, addr);
}

int ListenAt(const std::string& path)
{
    SocketAddress address;
    sockaddr_un addr;
    if (!address.Open(path) || !FillAddress(address.Short(), addr))
        return -1;
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return -1;
    unlink(address.Short().c_str());
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd.Get(), 8) != 0)
        return -1;
    return fd.Release();
}

int ConnectTo(const std::string& path)
{
    SocketAddress address;
    sockaddr_un addr;
    if (!address.Open(path) || !FillAddress(address.Short(), addr))
        return -1;
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return -1;
    return fd.Release();
}

} // namespace simcore
