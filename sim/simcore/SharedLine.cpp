#include "sim/simcore/SharedLine.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace simcore {

namespace {

constexpr char kLent[] = "line";

} // namespace

bool LendLine(int connection, int master)
{
    iovec data{const_cast<char*>(kLent), sizeof kLent - 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    memcpy(CMSG_DATA(header), &master, sizeof master);
    for (;;) {
        if (sendmsg(connection, &message, MSG_NOSIGNAL) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

void RefuseLine(int connection)
{
    (void)!send(connection, kLineBusy, sizeof kLineBusy - 1, MSG_NOSIGNAL);
}

int BorrowLine(int connection, std::string& why)
{
    char text[16] = {};
    iovec data{text, sizeof text - 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(connection, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n < 0) {
        why = strerror(errno);
        return -1;
    }
    int master = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int)))
            memcpy(&master, CMSG_DATA(header), sizeof master);
    }
    if (master >= 0 && std::string(text, static_cast<size_t>(n)) == kLent)
        return master;
    if (master >= 0)
        close(master);
    why = n == 0 ? "the line's holder hung up"
          : std::string(text, static_cast<size_t>(n)) == kLineBusy
              ? "another simulator holds the line"
              : "no line in the holder's answer";
    return -1;
}

} // namespace simcore
