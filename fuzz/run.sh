#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and runs each one for a bounded time
# from its seed corpus; fails on the first crash, hang or broken invariant,
# leaving the input that did it in the build directory's artifacts/.
#
#   fuzz/run.sh [SECONDS_PER_TARGET]     (default 15; BUILD_FUZZ=dir, JOBS=n,
#                                         SYNCLOK_WERROR=ON for warnings as errors)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-15}}
build=${BUILD_FUZZ:-build-fuzz}
jobs=${JOBS:-2}

CXX=${FUZZ_CXX:-clang++} cmake -S . -B "$build" -DSYNCLOK_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${SYNCLOK_WERROR:+-DSYNCLOK_WERROR="$SYNCLOK_WERROR"} >/dev/null
cmake --build "$build" -j"$jobs" --target fuzzers
# Every fuzz/*_fuzz.cpp, as the configure found them.
mapfile -t targets < "$build/fuzz/targets.txt"

artifacts="$build/artifacts"
mkdir -p "$artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t"
    echo "fuzz: $t for ${seconds}s"
    # New inputs go to the scratch corpus; the seeds in the repo stay as
    # they are. -timeout catches an input that runs away in real time.
    if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$t-" "$scratch/$t" "fuzz/corpus/$t" >"$scratch/$t.log" 2>&1; then
        tail -n 60 "$scratch/$t.log"
        echo "fuzz: $t FAILED; reproducer in $artifacts/" >&2
        exit 1
    fi
    grep -E "^stat::number_of_executed_units|^Done" "$scratch/$t.log" | tr '\n' ' '
    echo
done
echo "fuzz: all targets passed"
