/* A program that embeds Regina and runs REXX procedures on several threads
   at once, as a server or a scheduler that hosts procedures does, for the
   threads test.

     threads_embed DIR answers N   N threads, each setting keys by name in a
                                   file of its own and in one shared file,
                                   and through handles; then a check of
                                   every answer and of the final files
     threads_embed DIR latency     one thread sets a key in DIR/locked.ini,
                                   whose writers' lock another process
                                   holds; meanwhile another thread reads
                                   DIR/free.ini and reports its slowest read

   Exit status 0 when every check passed, 1 otherwise, 2 on a usage error.
   The library is found as a procedure finds it: RxFuncAdd 'quillet'. */
#define INCL_RXSHV
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define KEYS_PER_THREAD 40
#define MAX_THREADS 16

/* Each thread registers the functions itself: registrations are per thread
   in an embedding program. The procedure returns '' when every answer was
   as expected, else what went wrong. */
static const char* const kWorker =
    "parse arg id, dir, n\n"
    "call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'\n"
    "call IniLoadFuncs\n"
    "own = dir'/own'id'.ini'\n"
    "shared = dir'/shared.ini'\n"
    "bad = ''\n"
    "do i = 1 to n\n"
    "  r = IniSet('k'i, 'v'id'.'i, 'S', own)\n"
    "  if r <> 0 then bad = bad 'set-own' i r\n"
    "  r = IniSet('t'id'_'i, i, 'T', shared)\n"
    "  if r <> 0 then bad = bad 'set-shared' i r\n"
    "  h = IniOpen('S', own)\n"
    "  if h <= 0 then do; bad = bad 'open' i h; iterate; end\n"
    "  v = IniGet('k'i, h)\n"
    "  if v <> 'v'id'.'i then bad = bad 'get' i v\n"
    "  r = IniSet('h'i, 'x'i, h)\n"
    "  if r <> 0 then bad = bad 'set-handle' i r\n"
    "  r = IniSave(h)\n"
    "  if r <> 0 then bad = bad 'save' i r\n"
    "  call IniClose h\n"
    "end\n"
    "return strip(bad)\n";

/* After all threads: every key that any thread set is in the files. */
static const char* const kVerify =
    "parse arg threads, dir, n\n"
    "call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'\n"
    "call IniLoadFuncs\n"
    "bad = ''\n"
    "do id = 1 to threads\n"
    "  own = dir'/own'id'.ini'\n"
    "  do i = 1 to n\n"
    "    if IniGet('k'i, 'S', own) <> 'v'id'.'i then bad = bad 'own' id 'k'i\n"
    "    if IniGet('h'i, 'S', own) <> 'x'i then bad = bad 'own' id 'h'i\n"
    "    if IniGet('t'id'_'i, 'T', dir'/shared.ini') <> i then bad = bad 'shared t'id'_'i\n"
    "  end\n"
    "end\n"
    "return strip(bad)\n";

/* Waits for the lock that another process holds, then sets a key. */
static const char* const kWaiter =
    "parse arg dir\n"
    "call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'\n"
    "call IniLoadFuncs\n"
    "call time 'R'\n"
    "r = IniSet('k', 'v', 'S', dir'/locked.ini')\n"
    "return r time('E')\n";

/* Reads another file for a while; answers the slowest call in seconds
   (registering the functions counts as a call). */
static const char* const kReader =
    "parse arg dir, seconds\n"
    "call time 'R'\n"
    "call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'\n"
    "call IniLoadFuncs\n"
    "slowest = time('E'); reads = 0; bad = ''\n"
    "do while time('E') < seconds\n"
    "  before = time('E')\n"
    "  v = IniGet('k', 'S', dir'/free.ini')\n"
    "  took = time('E') - before\n"
    "  if took > slowest then slowest = took\n"
    "  if v <> 'v' then bad = 'read gave' v\n"
    "  reads = reads + 1\n"
    "end\n"
    "return slowest reads bad\n";

struct Run {
    const char* program;
    const char* args[3];
    int argc;
    char answer[512];
    int failed;
};

static void* runProcedure(void* data) {
    struct Run* run = (struct Run*)data;
    RXSTRING args[3];
    RXSTRING instore[2];
    RXSTRING result;
    char buffer[256];
    short rc = 0;
    int i;
    for (i = 0; i < run->argc; ++i) {
        MAKERXSTRING(args[i], (char*)run->args[i], strlen(run->args[i]));
    }
    MAKERXSTRING(instore[0], (char*)run->program, strlen(run->program));
    MAKERXSTRING(instore[1], NULL, 0);
    MAKERXSTRING(result, buffer, sizeof buffer);
    APIRET status = RexxStart(run->argc, args, "threads_embed", instore, "SYSTEM", RXSUBROUTINE,
                              NULL, &rc, &result);
    if (status != 0) {
        snprintf(run->answer, sizeof run->answer, "RexxStart answered %ld", (long)status);
        run->failed = 1;
    } else {
        size_t n = result.strlength < sizeof run->answer - 1 ? result.strlength : sizeof run->answer - 1;
        memcpy(run->answer, result.strptr, n);
        run->answer[n] = '\0';
        run->failed = 0;
    }
    if (result.strptr != NULL && result.strptr != buffer) {
        RexxFreeMemory(result.strptr);
    }
    if (instore[1].strptr != NULL) {
        RexxFreeMemory(instore[1].strptr);
    }
    return NULL;
}

static int answers(const char* dir, int threads) {
    struct Run runs[MAX_THREADS];
    pthread_t ids[MAX_THREADS];
    char names[MAX_THREADS][8];
    char count[16];
    char threadCount[16];
    int failures = 0;
    int i;
    snprintf(count, sizeof count, "%d", KEYS_PER_THREAD);
    snprintf(threadCount, sizeof threadCount, "%d", threads);
    for (i = 0; i < threads; ++i) {
        snprintf(names[i], sizeof names[i], "%d", i + 1);
        memset(&runs[i], 0, sizeof runs[i]);
        runs[i].program = kWorker;
        runs[i].args[0] = names[i];
        runs[i].args[1] = dir;
        runs[i].args[2] = count;
        runs[i].argc = 3;
        if (pthread_create(&ids[i], NULL, runProcedure, &runs[i]) != 0) {
            fprintf(stderr, "thread %d could not be started\n", i + 1);
            return 1;
        }
    }
    for (i = 0; i < threads; ++i) {
        pthread_join(ids[i], NULL);
        if (runs[i].failed || runs[i].answer[0] != '\0') {
            fprintf(stderr, "thread %d: %s\n", i + 1, runs[i].answer);
            ++failures;
        }
    }
    struct Run verify;
    memset(&verify, 0, sizeof verify);
    verify.program = kVerify;
    verify.args[0] = threadCount;
    verify.args[1] = dir;
    verify.args[2] = count;
    verify.argc = 3;
    runProcedure(&verify);
    if (verify.failed || verify.answer[0] != '\0') {
        fprintf(stderr, "final files: %s\n", verify.answer);
        ++failures;
    }
    printf("%d threads x %d rounds: %s\n", threads, KEYS_PER_THREAD,
           failures == 0 ? "every answer and every key as expected" : "FAILED");
    return failures == 0 ? 0 : 1;
}

static int latency(const char* dir) {
    struct Run waiter;
    struct Run reader;
    pthread_t waiterId;
    pthread_t readerId;
    const struct timespec pause = {0, 300 * 1000 * 1000};
    memset(&waiter, 0, sizeof waiter);
    memset(&reader, 0, sizeof reader);
    waiter.program = kWaiter;
    waiter.args[0] = dir;
    waiter.argc = 1;
    reader.program = kReader;
    reader.args[0] = dir;
    reader.args[1] = "1.5";
    reader.argc = 2;
    if (pthread_create(&waiterId, NULL, runProcedure, &waiter) != 0) {
        return 1;
    }
    /* The reader starts once the waiter is waiting for the lock. */
    nanosleep(&pause, NULL);
    if (pthread_create(&readerId, NULL, runProcedure, &reader) != 0) {
        return 1;
    }
    pthread_join(readerId, NULL);
    pthread_join(waiterId, NULL);
    printf("waiter: %s (answer, seconds)\nreader: %s (slowest read in seconds, reads)\n",
           waiter.answer, reader.answer);
    double slowest = 0;
    long reads = 0;
    char extra[64] = "";
    int parsed = sscanf(reader.answer, "%lf %ld %63s", &slowest, &reads, extra);
    int waiterAnswer = -9;
    double waited = 0;
    int waiterParsed = sscanf(waiter.answer, "%d %lf", &waiterAnswer, &waited);
    int ok = 1;
    if (reader.failed || parsed < 2 || extra[0] != '\0') {
        fprintf(stderr, "the reader failed: %s\n", reader.answer);
        ok = 0;
    } else if (slowest > 0.25) {
        fprintf(stderr, "a read waited %.3f s while another thread waited for a lock\n", slowest);
        ok = 0;
    }
    if (waiter.failed || waiterParsed != 2 || waiterAnswer != 0) {
        fprintf(stderr, "the waiting set answered: %s\n", waiter.answer);
        ok = 0;
    } else if (waited < 1.0) {
        fprintf(stderr, "the set did not wait for the lock (%.3f s)\n", waited);
        ok = 0;
    }
    return ok ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[2], "answers") == 0) {
        int threads = atoi(argv[3]);
        if (threads < 1 || threads > MAX_THREADS) {
            return 2;
        }
        return answers(argv[1], threads);
    }
    if (argc == 3 && strcmp(argv[2], "latency") == 0) {
        return latency(argv[1]);
    }
    fputs("usage: threads_embed DIR answers N | threads_embed DIR latency\n", stderr);
    return 2;
}
