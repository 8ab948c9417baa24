#pragma once

// The kernel's custom-rate interface (termios2 with BOTHER), for rates without a B constant such as
// 31250. Kept apart because <asm/termbits.h> clashes with <termios.h> in one translation unit.
namespace customrate {

// Sets input and output speed of the open tty fd to rate. Returns 0 and the rate the driver then
// reports in actual, or the errno of the failing ioctl.
int SetRate(int fd, int rate, int& actual);
// The output speed the driver reports, or -1 with errno set.
int OutputRate(int fd);

} // namespace customrate
