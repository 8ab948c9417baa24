#pragma once

// The kernel's termios2 interface: the whole line set from a known state in one call, and rates
// without a B constant such as 31250 (BOTHER). Kept apart because <asm/termbits.h> clashes with
// <termios.h> in one translation unit.
namespace customrate {

// What the driver holds after ApplyRaw.
struct LineState {
    unsigned controlFlags = 0; // c_cflag
    int outputRate = 0;        // the output speed in baud
};

// Sets the open tty fd raw from a known state, whatever an earlier user left in it: no input,
// output or local processing, no flow control, reads that return at once (VMIN and VTIME 0), the
// given c_cflag bits (CLOCAL, CREAD, CSIZE, PARENB, PARODD, CSTOPB) and the rate on both directions:
// speedCode when it is a B constant, otherwise rate through BOTHER. Straight through the ioctl:
// glibc's tcsetattr(TCSANOW) reports EINVAL when a pseudo-terminal keeps CS8 without parity after a
// request for seven bits or parity, unless some other flag happened to change in the same call, so
// that a second run on the same device failed where the first had succeeded. Returns 0 and what the
// driver then holds in back, or the errno of the failing ioctl.
int ApplyRaw(int fd, unsigned controlFlags, unsigned speedCode, int rate, LineState& back);
// The output speed the driver reports, or -1 with errno set.
int OutputRate(int fd);

} // namespace customrate
