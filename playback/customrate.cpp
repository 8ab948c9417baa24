#include "customrate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace customrate {

int ApplyRaw(int fd, unsigned controlFlags, unsigned speedCode, int rate, LineState& back) {
    // Zero is the known state: every input, output and local flag off, every control character 0.
    struct termios2 t {};
    const tcflag_t code = speedCode != 0 ? tcflag_t(speedCode) : tcflag_t(BOTHER);
    t.c_cflag = tcflag_t(controlFlags) | code | (code << IBSHIFT);
    t.c_ospeed = static_cast<speed_t>(rate);
    t.c_ispeed = static_cast<speed_t>(rate);
    if (ioctl(fd, TCSETS2, &t) != 0)
        return errno;
    // The driver may round to what its divider can make, or keep flags it cannot do; report it.
    struct termios2 now {};
    if (ioctl(fd, TCGETS2, &now) != 0)
        return errno;
    back.controlFlags = now.c_cflag;
    back.outputRate = static_cast<int>(now.c_ospeed);
    return 0;
}

int OutputRate(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return -1;
    return static_cast<int>(t.c_ospeed);
}

} // namespace customrate
