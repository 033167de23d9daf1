// Linked into every test of the ThreadSanitizer build (VERDALO_TSAN).
//
// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child runs in the
// parent's memory, on the parent's thread state, until it calls exec. The clone
// interceptor of clang 14's ThreadSanitizer treats every clone as a fork and sets up the
// child's thread state, which here is the parent's own, so the parent stops on an
// internal check ("!thr->slot") as soon as the child has started. This definition takes
// the place of that interceptor (which the runtime defines weak) and calls the C
// library's clone directly, as the runtime of older clang releases did: the parent waits
// while a vfork child runs, and the child only execs or exits, so nothing is missed.

#include <dlfcn.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    using Clone = int (*)(int (*)(void *), void *, int, void *, pid_t *, void *, pid_t *);
    static const auto real = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    va_list rest;
    va_start(rest, arg);
    auto *parentTid = va_arg(rest, pid_t *);
    void *tls = va_arg(rest, void *);
    auto *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
