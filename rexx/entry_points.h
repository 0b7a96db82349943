// The eight entry points that the library exports, with the interpreter's
// external-function signature. Each returns 0 when it handled the call,
// also when its result text reports a failure; INILOADFUNCS and
// INIDROPFUNCS return 40 when given arguments. No C++ exception leaves
// them, and they run one at a time in a process (threads of a program that
// embeds the interpreter may call them at once).
#pragma once

#define INCL_RXSHV
#define INCL_RXFUNC
#include <rexxsaa.h>

#define QUILLET_EXPORT __attribute__((visibility("default")))

extern "C" {
QUILLET_EXPORT APIRET APIENTRY INIHANDLE(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result);
QUILLET_EXPORT APIRET APIENTRY INILOADRX(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result);
QUILLET_EXPORT APIRET APIENTRY INIOPEN(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result);
QUILLET_EXPORT APIRET APIENTRY INILOADFUNCS(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result);
QUILLET_EXPORT APIRET APIENTRY INIOTHER(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result);
QUILLET_EXPORT APIRET APIENTRY INIENUMSECT(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result);
QUILLET_EXPORT APIRET APIENTRY INIDROPFUNCS(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result);
QUILLET_EXPORT APIRET APIENTRY INISETFUNC(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result);
}
