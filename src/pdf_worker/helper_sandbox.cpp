/*
 * Restricts the process by building a seccomp filter in memory and handing it to the kernel.
 * FilterProgram appends short blocks of BPF instructions, one for each permitted call, and the
 * kernel runs them from the top until one returns a verdict. The constructor's checks therefore
 * come first and the general refusal from finish() last. enter_helper_sandbox sets its two process
 * limits before the filter, because the calls that set them are not among the permitted ones.
 */
#include "src/pdf_worker/helper_sandbox.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

namespace zorvane::pdf_worker {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t own_architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t own_architecture = AUDIT_ARCH_AARCH64;
#else
#error "the PDF helper's sandbox knows x86-64 and AArch64 only"
#endif

// The error number sits in the low 16 bits of the verdict: the refused call fails with EPERM and
// the process goes on.
constexpr std::uint32_t refuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

// The low half of a system call's argument (the machines above are little-endian).
constexpr std::uint32_t argument_offset(int index) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) +
                                      static_cast<std::size_t>(index) * sizeof(std::uint64_t));
}

class FilterProgram {
  public:
    FilterProgram() {
        // Another architecture's numbers mean other calls: end the process.
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
        // The last two numbers say how many instructions to skip on a match and on a mismatch:
        // here a match steps over the kill.
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, own_architecture, 1, 0));
        add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
#if defined(__x86_64__)
        // The x32 calls share the architecture with a flag in the number.
        add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1));
        add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
    }

    // Expects the call number in the accumulator. A mismatch steps over the verdict with the
    // number still loaded for the next block.
    void allow(long call) {
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
        add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }

    // Allowed unless argument `index` has one of `bits` set.
    void allow_without_bits(long call, int index, std::uint32_t bits) {
        // Another call skips 4 instructions, to the load that ends the block. For this call, JSET
        // runs into the refusal when a bit is set and steps over it otherwise: mmap with PROT_READ
        // | PROT_WRITE passes, and with PROT_EXEC added it is refused.
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 4));
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument_offset(index)));
        add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1));
        add(BPF_STMT(BPF_RET | BPF_K, refuse));
        add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        // The number is loaded again for the checks that follow.
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    }

    // Allowed only on the descriptors 1 and 2 (the answer and the error output).
    void allow_on_output(long call) {
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 5));
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument_offset(0)));
        // Descriptor 1 skips two instructions and descriptor 2, in the next test, skips one; both
        // land on the allow.
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 2, 0));
        add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 2, 1, 0));
        add(BPF_STMT(BPF_RET | BPF_K, refuse));
        add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    }

    // Moves the program out, so it is called once, after the last rule.
    std::vector<sock_filter> finish() {
        add(BPF_STMT(BPF_RET | BPF_K, refuse));
        return std::move(program_);
    }

  private:
    void add(sock_filter instruction) { program_.push_back(instruction); }
    std::vector<sock_filter> program_;
};

std::vector<sock_filter> reading_filter() {
    FilterProgram filter;
    for (const long call : {
             SYS_read, SYS_readv, SYS_close, SYS_fstat, SYS_newfstatat, SYS_lseek,
             SYS_brk, SYS_munmap, SYS_mremap, SYS_madvise,
             SYS_futex, SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_sigaltstack,
             SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday, SYS_getpid, SYS_gettid,
             SYS_getrandom, SYS_sched_yield, SYS_restart_syscall, SYS_exit, SYS_exit_group,
         }) {
        filter.allow(call);
    }
    // Memory, never executable: no code can be brought in.
    filter.allow_without_bits(SYS_mmap, 2, PROT_EXEC);
    filter.allow_without_bits(SYS_mprotect, 2, PROT_EXEC);
    filter.allow_on_output(SYS_write);
    filter.allow_on_output(SYS_writev);
    return filter.finish();
}

std::string failed(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// A failure leaves the limits set before it in place; nothing is rolled back.
std::expected<void, std::string> enter_helper_sandbox() {
    const rlimit no_processes{0, 0};
    if (setrlimit(RLIMIT_NPROC, &no_processes) != 0) {
        return std::unexpected(failed("RLIMIT_NPROC"));
    }
    // Without this flag the kernel takes a filter only from a process with CAP_SYS_ADMIN.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return std::unexpected(failed("PR_SET_NO_NEW_PRIVS"));
    }
    auto instructions = reading_filter();
    const sock_fprog program{static_cast<unsigned short>(instructions.size()), instructions.data()};
    // The kernel copies the program, so the vector may go when the function returns. The filter
    // holds for the calling thread and for what it starts later.
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) {
        return std::unexpected(failed("seccomp"));
    }
    return {};
}

}  // namespace zorvane::pdf_worker
