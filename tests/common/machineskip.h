#pragma once

#include <QLatin1String>
#include <QTest>
#include <QtGlobal>

// Skips a check that needs something this machine may lack (a tool, a device, a kernel feature), with
// the reason. On CI (environment variable CI=true) the machine is set up for every check, and a skip
// would let the check pass unseen: there it fails instead. Only in a test function, as QSKIP.
#define KADENZO_SKIP_WITHOUT(reason)                                                                         \
    do {                                                                                                     \
        if (qEnvironmentVariable("CI") == QLatin1String("true"))                                             \
            QFAIL("missing on this CI machine: " reason);                                                    \
        QSKIP(reason);                                                                                       \
    } while (false)
