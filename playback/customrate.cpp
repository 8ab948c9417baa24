#include "customrate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace customrate {

int SetRate(int fd, int rate, int& actual) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return errno;
    t.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ospeed = static_cast<speed_t>(rate);
    t.c_ispeed = static_cast<speed_t>(rate);
    if (ioctl(fd, TCSETS2, &t) != 0)
        return errno;
    // The driver may round to what its divider can make; report what it took.
    struct termios2 back {};
    if (ioctl(fd, TCGETS2, &back) != 0)
        return errno;
    actual = static_cast<int>(back.c_ospeed);
    return 0;
}

int OutputRate(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return static_cast<int>(t.c_ospeed);
}

} // namespace customrate
