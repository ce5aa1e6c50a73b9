// Which code path the primitives take: the CPU's AES and SHA instructions where
// the processor has them, the portable code otherwise. The portable path can be
// forced for the whole process (TV_CRYPTO_PORTABLE=1 in the environment, read
// once at start) or from code, so that tests can check that both paths give the
// same bytes. Callable from any thread.
#pragma once

// True when the AES / SHA-1 instructions are present and not switched off.
bool QDRM_UseAesInstructions();
bool QDRM_UseShaInstructions();
// True when the 64-bit carry-less-chain multiply instructions (MULX with ADCX/ADOX) are
// present and not switched off; the big-number exponentiation uses them.
bool QDRM_UseMulxInstructions();

// Forces (true) or releases (false) the portable code for every primitive.
void QDRM_ForcePortable(bool on);
bool QDRM_PortableForced();
