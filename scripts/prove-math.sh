#!/usr/bin/env bash
# The exhaustive proof that our tanh, sine and power of two give, bit for bit,
# what Debian 12's C library (glibc 2.36) gives: every one of the 2^32 float
# inputs, the scalar functions and the vector ones
# on every instruction set the binary dispatches to, with the default
# floating-point mode and with flush-to-zero/denormals-are-zero. Prints one
# table row per function, code and mode with the number of differing inputs.
# About half an hour on a small machine; it runs at the lowest priority.
#
#   bash scripts/prove-math.sh [tanh|sin|pow]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
# TARROWIN_BUILD_LOCK names a lock file to hold while building, on a shared machine.
lock=()
[ -n "${TARROWIN_BUILD_LOCK:-}" ] && lock=(flock "$TARROWIN_BUILD_LOCK")
"${lock[@]}" scripts/build.sh release -- tarrowin-math-proof

proof=build/tools/math-proof/tarrowin-math-proof
functions=("${@:-tanh sin pow}")

# glibc picks an FMA build of sinf and powf at run time where the CPU has FMA
# and AVX2; ours give the plain build's bits, which every x86-64 machine can
# run. With the FMA build switched off, every input is compared.
echo "== Against the plain build of the C library, every input"
for f in ${functions[*]}; do
    GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA nice -n 19 "$proof" --function "$f"
done

# The FMA build agrees with the plain one wherever the processor calls them:
# below 53 (the oscillator passes less than 2π, the pitch ratio's exponent
# stays within [-1, 2]).
echo "== Against the build the C library picks on this machine, sine and power below 53"
for f in ${functions[*]}; do
    [ "$f" = tanh ] && continue
    nice -n 19 "$proof" --function "$f" --below 53
done
