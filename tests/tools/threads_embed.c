/* A program that embeds Regina and runs REXX procedures on several threads
   at once, as a server or a scheduler that hosts procedures does, for the
   threads test.

     threads_embed DIR answers N   N threads, each setting keys by name in a
                                   file of its own and in one shared file,
                                   and through handles; then a check of
                                   every answer and of the final files
     threads_embed DIR latency     one thread sets a key in DIR/locked.ini,
                                   whose writers' lock this program holds
                                   as another process would; meanwhile
                                   another thread reads DIR/free.ini, and
                                   only then is the lock let go
     threads_embed DIR counter N   N threads each add 1 to the count in
                                   DIR/counter.ini 100 times through a
                                   locked handle: IniOpen(..., 'lock'),
                                   IniGet, IniSet, IniSave; no update lost
     threads_embed DIR readsave    reads of a handle while another thread
                                   saves it (DIR/read.ini): first while the
                                   save waits for a writers' lock held
                                   elsewhere, then across many saves; every
                                   read answers the value, no read waits
     threads_embed DIR threadend   a thread that opened a locked handle of
                                   DIR/end.ini ends: its lock goes, the
                                   handle stays open to the other threads
     threads_embed DIR bound       a thread keeps a locked handle of
                                   DIR/bound.ini: other threads that need
                                   the lock give up after the bound (30 s)

   Exit status 0 when every check passed, 1 otherwise, 2 on a usage error.
   The library is found as a procedure finds it: RxFuncAdd 'quillet'. */
#define INCL_RXSHV
#define INCL_RXFUNC
#include <rexxsaa.h>

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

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

/* Reads another file n times by name; answers the reads that were wrong. */
static const char* const kReader =
    "parse arg dir, n\n"
    "call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'\n"
    "call IniLoadFuncs\n"
    "wrong = 0\n"
    "do n\n"
    "  if IniGet('k', 'S', dir'/free.ini') <> 'v' then wrong = wrong + 1\n"
    "end\n"
    "return wrong\n";

/* One counter thread: 100 increments, each under the file's lock. */
static const char* const kCounter =
    "parse arg dir, n\n"
    "call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'\n"
    "call IniLoadFuncs\n"
    "file = dir'/counter.ini'\n"
    "bad = ''\n"
    "do i = 1 to n\n"
    "  h = IniOpen('C', file, 'lock')\n"
    "  if h <= 0 then do; bad = bad 'open' i h IniError(); iterate; end\n"
    "  v = IniGet('count', h)\n"
    "  r = IniSet('count', v + 1, h)\n"
    "  if r <> 0 then bad = bad 'set' i r\n"
    "  r = IniSave(h)\n"
    "  if r <> 0 then bad = bad 'save' i r IniError()\n"
    "  call IniClose h\n"
    "end\n"
    "return strip(bad)\n";

/* Runs one call: 'call' is REXX that sets r. */
static const char* const kCall =
    "parse arg handle, dir\n"
    "call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'\n"
    "call IniLoadFuncs\n"
    "file = dir'/read.ini'\n"
    "interpret arg(3)\n"
    "return r\n";

/* Reads the handle's keys n times, or (with dir) from when the saver has
   started until it has saved often enough; answers the reads that were
   wrong and how many there were. */
static const char* const kHandleReader =
    "parse arg h, n, dir\n"
    "call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'\n"
    "call IniLoadFuncs\n"
    "if dir <> '' then do while stream(dir'/saver.started', 'c', 'query exists') = ''; end\n"
    "wrong = 0\n"
    "do i = 1\n"
    "  if dir = '' then do; if i > n then leave; end\n"
    "  else if stream(dir'/saver.enough', 'c', 'query exists') <> '' then leave\n"
    "  k = 1 + i // 50\n"
    "  if IniGet('k'k, h) <> 'v'k then wrong = wrong + 1\n"
    "  if IniBool('b', h) <> 1 then wrong = wrong + 1\n"
    "end\n"
    "if dir <> '' then call lineout dir'/reader.done', 'done'\n"
    "return wrong (i - 1) * 2\n";

/* Saves the handle until the reader is done, and at least n times;
   answers the failed calls and how many saves there were. */
static const char* const kSaver =
    "parse arg h, dir, n\n"
    "call RxFuncAdd 'IniLoadFuncs', 'quillet', 'INILOADFUNCS'\n"
    "call IniLoadFuncs\n"
    "call lineout dir'/saver.started', 'started'; call lineout dir'/saver.started'\n"
    "failed = 0; saves = 0\n"
    "do until saves >= n & stream(dir'/reader.done', 'c', 'query exists') <> ''\n"
    "  if IniSet('n', saves, h) <> 0 then failed = failed + 1\n"
    "  if IniSave(h) <> 0 then failed = failed + 1\n"
    "  saves = saves + 1\n"
    "  if saves = n then do; call lineout dir'/saver.enough', 'enough'; call lineout dir'/saver.enough'; end\n"
    "end\n"
    "return failed saves\n";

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

/* Runs the procedure on a thread of its own and waits for it. */
static void runOnThread(struct Run* run) {
    pthread_t id;
    if (pthread_create(&id, NULL, runProcedure, run) != 0) {
        snprintf(run->answer, sizeof run->answer, "no thread");
        run->failed = 1;
        return;
    }
    pthread_join(id, NULL);
}

static void setRun(struct Run* run, const char* program, const char* a, const char* b, const char* c) {
    memset(run, 0, sizeof *run);
    run->program = program;
    run->args[0] = a;
    run->args[1] = b;
    run->args[2] = c;
    run->argc = c != NULL ? 3 : b != NULL ? 2 : 1;
}

static int counter(const char* dir, int threads) {
    struct Run runs[MAX_THREADS];
    pthread_t ids[MAX_THREADS];
    int failures = 0;
    int i;
    for (i = 0; i < threads; ++i) {
        setRun(&runs[i], kCounter, dir, "100", NULL);
        if (pthread_create(&ids[i], NULL, runProcedure, &runs[i]) != 0) {
            return 1;
        }
    }
    for (i = 0; i < threads; ++i) {
        pthread_join(ids[i], NULL);
        if (runs[i].failed || runs[i].answer[0] != '\0') {
            fprintf(stderr, "counter thread %d: %s\n", i + 1, runs[i].answer);
            ++failures;
        }
    }
    struct Run count;
    setRun(&count, kCall, "", dir, "r = IniGet('count', 'C', dir'/counter.ini')");
    runOnThread(&count);
    printf("%d threads x 100 increments under the lock: count %s\n", threads, count.answer);
    if (count.failed || atoi(count.answer) != threads * 100) {
        fprintf(stderr, "the count is %s, not %d: updates were lost\n", count.answer, threads * 100);
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

/* The library's lock file of DIR/NAME.ini: DIR/NAME.in$.lock. */
static void lockFileOf(char* out, size_t size, const char* dir, const char* name) {
    snprintf(out, size, "%s/%s.in$.lock", dir, name);
}

/* Whether some open file description holds the lock file's write lock. */
static int lockHeld(const char* lockFile) {
    int fd = open(lockFile, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct flock query;
    memset(&query, 0, sizeof query);
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    int held = fcntl(fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    close(fd);
    return held;
}

/* Takes the lock file's write lock through an open file description of
   this program, as another process would hold it; the descriptor, or -1. */
static int holdLockFile(const char* lockFile) {
    int fd = open(lockFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0200);
    struct flock take;
    memset(&take, 0, sizeof take);
    take.l_type = F_WRLCK;
    take.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &take) != 0) {
        fprintf(stderr, "the lock could not be taken here: %s\n", strerror(errno));
        if (fd >= 0) {
            close(fd);
        }
        return -1;
    }
    return fd;
}

/* Lets go as the library's holders do: the lock file goes first. */
static void releaseLockFile(const char* lockFile, int fd) {
    unlink(lockFile);
    close(fd);
}

/* A watch for writers that come for the lock: a waiting writer opens the
   lock file. -1 on failure. */
static int watchLockFile(const char* lockFile) {
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, lockFile, IN_OPEN) < 0) {
        fprintf(stderr, "inotify: %s\n", strerror(errno));
        return -1;
    }
    return watch;
}

/* Blocks until a writer opened the lock file; 0 then. */
static int awaitWriter(int watch) {
    char events[4096];
    int ok = read(watch, events, sizeof events) > 0;
    close(watch);
    if (!ok) {
        fprintf(stderr, "no writer came for the lock\n");
    }
    return ok ? 0 : -1;
}

/* A set by name waits for the lock of DIR/locked.ini, held elsewhere; reads
   of DIR/free.ini on another thread go on meanwhile. A read that waited for
   the set would wait for this program to let go, which it does only after
   the reads: the set would then give up after its bound and answer -1. */
static int latency(const char* dir) {
    char lockFile[4096];
    int ok = 1;
    lockFileOf(lockFile, sizeof lockFile, dir, "locked");
    int holder = holdLockFile(lockFile);
    int watch = holder < 0 ? -1 : watchLockFile(lockFile);
    if (watch < 0) {
        return 1;
    }
    struct Run waiter;
    pthread_t waiterId;
    setRun(&waiter, kCall, "", dir, "r = IniSet('k', 'v', 'S', dir'/locked.ini') IniError()");
    if (pthread_create(&waiterId, NULL, runProcedure, &waiter) != 0 || awaitWriter(watch) != 0) {
        return 1;
    }
    struct Run reader;
    setRun(&reader, kReader, dir, "2000", NULL);
    runOnThread(&reader);
    releaseLockFile(lockFile, holder);
    pthread_join(waiterId, NULL);
    printf("reads of another file while a set waited for a lock: %s wrong; the set answered: %s\n",
           reader.answer, waiter.answer);
    if (reader.failed || strcmp(reader.answer, "0") != 0) {
        ok = 0;
    }
    if (waiter.failed || strncmp(waiter.answer, "0 ", 2) != 0) {
        fprintf(stderr, "the waiting set answered: %s\n", waiter.answer);
        ok = 0;
    }
    return ok ? 0 : 1;
}

static int readSave(const char* dir) {
    char lockFile[4096];
    int ok = 1;
    lockFileOf(lockFile, sizeof lockFile, dir, "read");

    struct Run opening;
    setRun(&opening, kCall, "", dir, "r = IniOpen('S', file)");
    runOnThread(&opening);
    if (opening.failed || atoi(opening.answer) <= 0) {
        fprintf(stderr, "IniOpen answered %s\n", opening.answer);
        return 1;
    }
    const char* handle = opening.answer;

    /* 1. The save waits for a lock held elsewhere (an open file description
       of this program, as another process would hold it); the reads of the
       handle go on meanwhile. Whether the save is waiting is asked of the
       lock file: a waiting writer opens it (inotify tells). */
    int holder = holdLockFile(lockFile);
    int watch = holder < 0 ? -1 : watchLockFile(lockFile);
    if (watch < 0) {
        return 1;
    }
    struct Run save;
    pthread_t saver;
    setRun(&save, kCall, handle, dir, "r = IniSet('n', 'new', handle) IniSave(handle) IniError()");
    if (pthread_create(&saver, NULL, runProcedure, &save) != 0 || awaitWriter(watch) != 0) {
        return 1;
    }
    /* A read that waited for the save would wait for this program to let
       go of the lock, which it does only after the reads: the save would
       then give up after its bound and answer -1. */
    struct Run reads;
    setRun(&reads, kHandleReader, handle, "2000", "");
    runOnThread(&reads);
    releaseLockFile(lockFile, holder);
    pthread_join(saver, NULL);
    printf("reads while a save waited for the lock (wrong, done): %s; the save answered: %s\n",
           reads.answer, save.answer);
    if (reads.failed || strncmp(reads.answer, "0 ", 2) != 0) {
        ok = 0;
    }
    if (save.failed || strncmp(save.answer, "0 0", 3) != 0) {
        fprintf(stderr, "the save behind the lock answered: %s\n", save.answer);
        ok = 0;
    }

    /* 2. Reads across many saves of a large section: none answers ''. */
    struct Run saves;
    struct Run reader;
    pthread_t saverId;
    pthread_t readerId;
    setRun(&saves, kSaver, handle, dir, "10");
    setRun(&reader, kHandleReader, handle, "", dir);
    if (pthread_create(&saverId, NULL, runProcedure, &saves) != 0 ||
        pthread_create(&readerId, NULL, runProcedure, &reader) != 0) {
        return 1;
    }
    pthread_join(readerId, NULL);
    pthread_join(saverId, NULL);
    printf("reads across saves (wrong, done): %s; saves (failed, done): %s\n", reader.answer, saves.answer);
    if (reader.failed || strncmp(reader.answer, "0 ", 2) != 0) {
        ok = 0;
    }
    if (saves.failed || strncmp(saves.answer, "0 ", 2) != 0) {
        ok = 0;
    }
    if (lockHeld(lockFile)) {
        fprintf(stderr, "the lock is still held\n");
        ok = 0;
    }
    return ok ? 0 : 1;
}

/* A thread that opens a locked handle of DIR/bound.ini and keeps it until
   it is told to save it. */
struct Holder {
    const char* dir;
    struct Run open;
    struct Run save;
    pthread_mutex_t mutex;
    pthread_cond_t changed;
    int opened;
    int mayGo;
};

static void* holdLockedHandle(void* data) {
    struct Holder* h = (struct Holder*)data;
    runProcedure(&h->open);
    pthread_mutex_lock(&h->mutex);
    h->opened = 1;
    pthread_cond_broadcast(&h->changed);
    while (!h->mayGo) {
        pthread_cond_wait(&h->changed, &h->mutex);
    }
    pthread_mutex_unlock(&h->mutex);
    runProcedure(&h->save);
    return NULL;
}

/* While one thread holds a locked handle and does not let go, the other
   threads' calls that need its lock give up as they would for another
   process: a by-name set, IniOpen with lock and an IniClose of the handle
   answer -1 after the bound, and IniError names another thread. The
   holder's own save then goes through. */
static int bound(const char* dir) {
    struct Holder holder;
    pthread_t holderId;
    int ok = 1;
    int i;
    memset(&holder, 0, sizeof holder);
    pthread_mutex_init(&holder.mutex, NULL);
    pthread_cond_init(&holder.changed, NULL);
    setRun(&holder.open, kCall, "", dir, "r = IniOpen('S', dir'/bound.ini', 'lock')");
    if (pthread_create(&holderId, NULL, holdLockedHandle, &holder) != 0) {
        return 1;
    }
    pthread_mutex_lock(&holder.mutex);
    while (!holder.opened) {
        pthread_cond_wait(&holder.changed, &holder.mutex);
    }
    pthread_mutex_unlock(&holder.mutex);
    const char* handle = holder.open.answer;
    if (holder.open.failed || atoi(handle) <= 0) {
        fprintf(stderr, "IniOpen with lock answered %s\n", handle);
        return 1;
    }
    setRun(&holder.save, kCall, handle, dir, "r = IniSet('k', 'mine', handle) IniSave(handle) IniClose(handle)");

    static const char* const calls[3] = {
        "r = IniSet('k', 'theirs', 'S', dir'/bound.ini') IniError()",
        "r = IniOpen('S', dir'/bound.ini', 'lock') IniError()",
        "r = IniClose(handle); e = IniError(); r = r IniGet('k', handle) e",
    };
    struct Run others[3];
    pthread_t ids[3];
    for (i = 0; i < 3; ++i) {
        setRun(&others[i], kCall, handle, dir, calls[i]);
        if (pthread_create(&ids[i], NULL, runProcedure, &others[i]) != 0) {
            return 1;
        }
    }
    for (i = 0; i < 3; ++i) {
        pthread_join(ids[i], NULL);
    }
    pthread_mutex_lock(&holder.mutex);
    holder.mayGo = 1;
    pthread_cond_broadcast(&holder.changed);
    pthread_mutex_unlock(&holder.mutex);
    pthread_join(holderId, NULL);

    static const char* const expected[3] = {"-1 ", "-1 ", "-1 1 "};
    for (i = 0; i < 3; ++i) {
        printf("another thread's %s: %s\n", i == 0 ? "set by name" : i == 1 ? "IniOpen lock" : "IniClose",
               others[i].answer);
        if (others[i].failed || strncmp(others[i].answer, expected[i], strlen(expected[i])) != 0 ||
            strstr(others[i].answer, "another thread held the writers' lock for 30 s") == NULL) {
            ok = 0;
        }
    }
    printf("the holder's set, save and close: %s\n", holder.save.answer);
    if (holder.save.failed || strcmp(holder.save.answer, "0 0 0") != 0) {
        ok = 0;
    }
    return ok ? 0 : 1;
}

static int threadEnd(const char* dir) {
    char lockFile[4096];
    int ok = 1;
    lockFileOf(lockFile, sizeof lockFile, dir, "end");
    struct Run opening;
    setRun(&opening, kCall, "", dir, "r = IniOpen('S', dir'/end.ini', 'lock')");
    runOnThread(&opening);
    if (opening.failed || atoi(opening.answer) <= 0) {
        fprintf(stderr, "IniOpen with lock answered %s\n", opening.answer);
        return 1;
    }
    /* The thread has ended: its lock is gone. */
    if (lockHeld(lockFile)) {
        fprintf(stderr, "the lock of a thread that ended is still held\n");
        ok = 0;
    }
    struct Run after;
    setRun(&after, kCall, opening.answer, dir,
           "r = IniSet('k', 'by name', 'S', dir'/end.ini') IniGet('k', handle) IniSet('j', 2, handle)"
           " IniSave(handle) IniClose(handle)");
    runOnThread(&after);
    printf("after the locking thread ended: %s (set by name, get, set, save, close)\n", after.answer);
    if (after.failed || strcmp(after.answer, "0 1 0 0 0") != 0) {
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
    if (argc == 4 && strcmp(argv[2], "counter") == 0) {
        int threads = atoi(argv[3]);
        if (threads < 1 || threads > MAX_THREADS) {
            return 2;
        }
        return counter(argv[1], threads);
    }
    if (argc == 3 && strcmp(argv[2], "readsave") == 0) {
        return readSave(argv[1]);
    }
    if (argc == 3 && strcmp(argv[2], "threadend") == 0) {
        return threadEnd(argv[1]);
    }
    if (argc == 3 && strcmp(argv[2], "bound") == 0) {
        return bound(argv[1]);
    }
    fputs("usage: threads_embed DIR answers N | latency | counter N | readsave | threadend | bound\n", stderr);
    return 2;
}
