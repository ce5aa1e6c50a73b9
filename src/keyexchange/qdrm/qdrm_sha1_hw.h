// SHA-1 compression of whole 64-byte blocks on the CPU's SHA instructions, on the
// same five-word state as QDRM_SHSTransform. Call only when
// QDRM_UseShaInstructions() holds.
#pragma once

#include <cstddef>
#include <cstdint>

void QDRM_Sha1HwBlocks(uint32_t* state, const unsigned char* data, size_t blocks);
