// Detection of the AES, SHA and MULX/ADX instructions and the switch to force portable code.
#include "keyexchange/qdrm/qdrm_cpu.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The SHA extensions are bit 29 of EBX in leaf 7, sub-leaf 0. Read from the processor itself:
// clang's __builtin_cpu_supports does not know "sha", and gcc's reads this same bit.
bool cpuHasSha() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;  // no leaf 7
    return (ebx & (1u << 29)) != 0;
}

// ADX (ADCX / ADOX) is bit 19 of EBX in the same leaf.
bool cpuHasAdx() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return (ebx & (1u << 19)) != 0;
}
#endif

struct Cpu {
    bool aes = false;
    bool sha = false;
    bool mulx = false;
    Cpu() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        // The accelerated code also uses SSSE3 / SSE4.1 shuffles and inserts.
        const bool sse = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
        aes = sse && __builtin_cpu_supports("aes");
        sha = sse && cpuHasSha();
#if defined(__x86_64__)
        // The exponentiation's path for these also scans its table with AVX2.
        mulx = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("avx2") && cpuHasAdx();
#endif
#endif
    }
};

const Cpu& cpu() {
    static const Cpu c;
    return c;
}

bool portableFromEnvironment() {
    const char* v = getenv("TV_CRYPTO_PORTABLE");
    return v && *v && strcmp(v, "0") != 0;
}

std::atomic<bool>& forced() {
    static std::atomic<bool> f{portableFromEnvironment()};
    return f;
}

}  // namespace

bool QDRM_UseAesInstructions() {
    return cpu().aes && !forced().load(std::memory_order_relaxed);
}

bool QDRM_UseShaInstructions() {
    return cpu().sha && !forced().load(std::memory_order_relaxed);
}

bool QDRM_UseMulxInstructions() {
    return cpu().mulx && !forced().load(std::memory_order_relaxed);
}

void QDRM_ForcePortable(bool on) {
    forced().store(on, std::memory_order_relaxed);
}

bool QDRM_PortableForced() {
    return forced().load(std::memory_order_relaxed);
}
