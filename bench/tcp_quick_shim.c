/*
 * LD_PRELOAD library for bench/startup_vs_ssh: gives a program's TCP
 * connections what our own socket layer sets on its connection:
 * TCP_NODELAY once connected, and TCP_QUICKACK again after every read that
 * returned data (the kernel falls back to delayed ACKs on its own). Run
 * under it, OpenSSH's ssh shows how much of its wall time goes to small
 * segments held back by Nagle's algorithm until the peer's delayed ACK.
 * A measuring aid for the benchmark only; nothing ships with it.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

static void set_option(int fd, int option)
{
    const int saved = errno;
    const int on = 1;
    /* Fails harmlessly on anything but a TCP socket. */
    setsockopt(fd, IPPROTO_TCP, option, &on, sizeof on);
    errno = saved;
}

int connect(int fd, const struct sockaddr* address, socklen_t length)
{
    static int (*next)(int, const struct sockaddr*, socklen_t);
    if (!next)
        next = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "connect");
    const int result = next(fd, address, length);
    if (address->sa_family == AF_INET || address->sa_family == AF_INET6)
        set_option(fd, TCP_NODELAY);
    return result;
}

ssize_t read(int fd, void* buffer, size_t count)
{
    static ssize_t (*next)(int, void*, size_t);
    if (!next)
        next = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    const ssize_t result = next(fd, buffer, count);
    if (result > 0)
        set_option(fd, TCP_QUICKACK);
    return result;
}
