/* Preloaded (LD_PRELOAD) into a Fetchwell under test: a chosen file-system
 * or process call on a given path fails, pauses or is ignored, so a test can
 * break the update at a known step, or kill Fetchwell there, without anything
 * in Fetchwell itself. It can also trace the calls that change or flush the
 * file system, in order.
 *
 *   UPDATER_TEST_FAULT_CALL    "rename", "unlink", "access" or "kill"
 *   UPDATER_TEST_FAULT_PATH    the rename's new name, the unlinked or
 *                              checked path, or the killed process's
 *                              executable
 *   UPDATER_TEST_FAULT_ACTION  "fail": the call fails, nothing done;
 *                              "pause": the call is done, then the process
 *                              sleeps until it is killed;
 *                              "ignore": the call succeeds, nothing done
 *   UPDATER_TEST_FAULT_ERRNO   what "fail" sets: "EIO" (default), "EPERM"
 *                              or "EROFS"
 *   UPDATER_TEST_FAULT_COUNT   how many matching calls fault (default 1;
 *                              later ones, such as a rollback's, go
 *                              through); 0: every one
 *   UPDATER_TEST_FAULT_MARKER  a file created when the fault happens
 *   UPDATER_TEST_TRACE         a file that gets one line per rename
 *                              ("rename <new name>"), mkdir, rmdir and fsync
 *                              ("fsync <path of the descriptor>")
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int faults;

static int isFaultCall(const char* call, const char* path)
{
    const char* faultCall = getenv("UPDATER_TEST_FAULT_CALL");
    const char* faultPath = getenv("UPDATER_TEST_FAULT_PATH");
    const char* count = getenv("UPDATER_TEST_FAULT_COUNT");
    const int limit = count ? atoi(count) : 1;
    if (limit > 0 && faults >= limit)
        return 0;
    return faultCall && faultPath && path && strcmp(faultCall, call) == 0 && strcmp(faultPath, path) == 0;
}

static int isAction(const char* name)
{
    const char* action = getenv("UPDATER_TEST_FAULT_ACTION");
    return action && strcmp(action, name) == 0;
}

static int failureErrno(void)
{
    const char* name = getenv("UPDATER_TEST_FAULT_ERRNO");
    if (name && strcmp(name, "EPERM") == 0)
        return EPERM;
    if (name && strcmp(name, "EROFS") == 0)
        return EROFS;
    return EIO;
}

static void markFault(void)
{
    const char* marker = getenv("UPDATER_TEST_FAULT_MARKER");
    if (marker) {
        int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
}

/* `done` runs the real call (for "pause") and gives its result. */
static int fault(int (*done)(const void*), const void* arguments)
{
    ++faults;
    if (isAction("pause")) {
        /* Done before the marker, so a test that kills at the marker finds
         * the call's effect. */
        done(arguments);
        markFault();
        for (;;)
            pause();
    }
    markFault();
    if (isAction("ignore"))
        return 0;
    errno = failureErrno();
    return -1;
}

static void trace(const char* call, const char* path)
{
    const char* file = getenv("UPDATER_TEST_TRACE");
    if (!file || !path)
        return;
    char line[PATH_MAX + 32];
    const int length = snprintf(line, sizeof line, "%s %s\n", call, path);
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (length > 0)
        (void)!write(fd, line, (size_t)length);
    close(fd);
}

struct RenameArguments {
    const char* from;
    const char* to;
};

static int realRename(const void* arguments)
{
    const struct RenameArguments* names = arguments;
    int (*call)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    return call(names->from, names->to);
}

int rename(const char* from, const char* to)
{
    const struct RenameArguments arguments = {from, to};
    if (isFaultCall("rename", to))
        return fault(realRename, &arguments);
    const int result = realRename(&arguments);
    if (result == 0)
        trace("rename", to);
    return result;
}

static int realUnlink(const void* path)
{
    int (*call)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    return call(path);
}

int unlink(const char* path)
{
    if (isFaultCall("unlink", path))
        return fault(realUnlink, path);
    return realUnlink(path);
}

struct AccessArguments {
    const char* path;
    int mode;
};

static int realAccess(const void* arguments)
{
    const struct AccessArguments* checked = arguments;
    int (*call)(const char*, int) = (int (*)(const char*, int))dlsym(RTLD_NEXT, "access");
    return call(checked->path, checked->mode);
}

int access(const char* path, int mode)
{
    const struct AccessArguments arguments = {path, mode};
    if (isFaultCall("access", path))
        return fault(realAccess, &arguments);
    return realAccess(&arguments);
}

struct KillArguments {
    pid_t pid;
    int signal;
};

static int realKill(const void* arguments)
{
    const struct KillArguments* signalled = arguments;
    int (*call)(pid_t, int) = (int (*)(pid_t, int))dlsym(RTLD_NEXT, "kill");
    return call(signalled->pid, signalled->signal);
}

int kill(pid_t pid, int signalNumber)
{
    const struct KillArguments arguments = {pid, signalNumber};
    char link[64];
    char exe[PATH_MAX] = "";
    snprintf(link, sizeof link, "/proc/%d/exe", (int)pid);
    const ssize_t length = pid > 0 ? readlink(link, exe, sizeof exe - 1) : -1;
    if (length > 0) {
        exe[length] = '\0';
        if (isFaultCall("kill", exe))
            return fault(realKill, &arguments);
    }
    return realKill(&arguments);
}

int mkdir(const char* path, mode_t mode)
{
    int (*call)(const char*, mode_t) = (int (*)(const char*, mode_t))dlsym(RTLD_NEXT, "mkdir");
    const int result = call(path, mode);
    if (result == 0)
        trace("mkdir", path);
    return result;
}

int rmdir(const char* path)
{
    int (*call)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "rmdir");
    const int result = call(path);
    if (result == 0)
        trace("rmdir", path);
    return result;
}

int fsync(int fd)
{
    int (*call)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    const int result = call(fd);
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (result == 0 && length > 0) {
        path[length] = '\0';
        trace("fsync", path);
    }
    return result;
}
