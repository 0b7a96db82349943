/* Asks whether a writers' lock is held, without waiting and without taking
   it: the library holds an open file description's write lock (fcntl) on
   the lock file, which an F_OFD_GETLK query reports.

   usage: lock_probe LOCKFILE
   Exit status: 0 held, 1 free (no lock file, or one that nobody holds),
   2 the question could not be asked. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: lock_probe LOCKFILE\n");
        return 2;
    }
    /* The lock file has only write bits; never follow a link, never wait
       for a FIFO. */
    int fd = open(argv[1], O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return 1;
        }
        fprintf(stderr, "lock_probe: %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    struct flock query;
    memset(&query, 0, sizeof query);
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    if (fcntl(fd, F_OFD_GETLK, &query) != 0) {
        fprintf(stderr, "lock_probe: %s: %s\n", argv[1], strerror(errno));
        close(fd);
        return 2;
    }
    close(fd);
    return query.l_type == F_UNLCK ? 1 : 0;
}
