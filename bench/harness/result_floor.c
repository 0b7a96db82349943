/* The interpreter's own floor for a long result: an external function,
 * RESULTFLOOR(n), that only returns n bytes ('x'), in memory the
 * interpreter frees, as the library's functions return theirs. A procedure
 * that assigns its result pays the interpreter's copies of it and nothing
 * else; bench/long_value.sh sets the by-name get of a value as long beside
 * it. */
#include <stdlib.h>
#include <string.h>

#define INCL_RXFUNC
#include <rexxsaa.h>

APIRET APIENTRY RESULTFLOOR(PCSZ name, ULONG argc, PRXSTRING argv, PCSZ queue, PRXSTRING result) {
    (void)name;
    (void)queue;
    if (argc != 1 || argv[0].strptr == NULL) {
        return 40; /* incorrect call */
    }
    const size_t n = strtoul(argv[0].strptr, NULL, 10);
    char* text = RexxAllocateMemory((ULONG)(n + 1));
    if (text == NULL) {
        return 40;
    }
    memset(text, 'x', n);
    result->strptr = text;
    result->strlength = n;
    return 0;
}
