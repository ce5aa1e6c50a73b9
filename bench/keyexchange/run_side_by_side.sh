#!/bin/sh
# Runs the key-exchange benchmark three times: OpenSSL with its accelerated paths, then
# with AES-NI, PCLMULQDQ, SSSE3, AVX, AVX2, BMI and the SHA extensions switched
# off, which leaves OpenSSL its portable (scalar) code paths; then both portable.
# Usage: run_side_by_side.sh <path to tv_keyexchange_bench> [benchmark flags]
set -e
bench="${1:?path to tv_keyexchange_bench}"
shift
echo "== OpenSSL accelerated"
"$bench" "$@"
echo
echo "== OpenSSL portable paths (no AES-NI, SIMD or SHA extensions)"
OPENSSL_ia32cap="~0x1200020200000000:~0x20000128" "$bench" "$@"
echo
echo "== Both portable (ours with TV_CRYPTO_PORTABLE=1, OpenSSL without its accelerated paths)"
TV_CRYPTO_PORTABLE=1 OPENSSL_ia32cap="~0x1200020200000000:~0x20000128" "$bench" "$@"
