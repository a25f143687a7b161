/*
 * Installs a six-instruction seccomp filter in the running process that answers one system call
 * with ENOSYS and lets the rest through. The filter is a constant table built by two small
 * helpers, and hide_landlock loads it after giving up new privileges.
 */
#include "support/landlock_absent.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace tarn::testing {

namespace {

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for this target"
#endif

// The same number on every architecture, spelled out for headers older than the call.
constexpr unsigned kCreateRuleset = 444;

constexpr sock_filter statement(unsigned short code, unsigned value) {
    return BPF_STMT(code, value);
}
// Both offsets count the instructions to skip after the next one. In kFilter the architecture test
// at index 1 skips 3 on a mismatch and the call number test at index 3 skips 1, so both land on
// index 5, the allow.
constexpr sock_filter jump(unsigned short code, unsigned value, unsigned char if_true,
                           unsigned char if_false) {
    return BPF_JUMP(code, value, if_true, if_false);
}

// Calls of another architecture and every other call pass; this one answers ENOSYS.
constexpr std::array<sock_filter, 6> kFilter = {
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 0, 3),
    statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    jump(BPF_JMP | BPF_JEQ | BPF_K, kCreateRuleset, 0, 1),
    statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
    statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};

Status system_failure() {
    return fail(std::string("Failed to hide Landlock: ") + std::strerror(errno));
}

} // namespace

Status hide_landlock() {
    // Has to come first: without this flag the kernel refuses a filter from a process that lacks
    // CAP_SYS_ADMIN.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return system_failure();
    }
    // sock_fprog takes a pointer to non-const instructions, so the constant table is copied.
    auto filter = kFilter;
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0) {
        return system_failure();
    }
    return {};
}

} // namespace tarn::testing
