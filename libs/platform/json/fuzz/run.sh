#!/usr/bin/env bash
# Builds the JSON reader's fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a while. Usage: run.sh <build dir> [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lib=$(dirname "$here")
out=$1
seconds=${2:-20}
mkdir -p "$out/corpus"
bin="$out/json_read_fuzz"
srcs=("$lib/src/names.cpp" "$lib/src/parse.cpp" "$lib/src/read.cpp" "$lib/src/write.cpp" "$here/read_fuzz.cpp")
if [ ! -x "$bin" ] || [ -n "$(find "${srcs[@]}" "$lib/include" "$lib/src/dom.hpp" "$lib/tests/sample_types.hpp" -newer "$bin" 2>/dev/null)" ]; then
  echo "   building the fuzz target with clang and the sanitizers"
  clang++ -std=c++2b -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$lib/include" -I "$lib/src" -I "$lib/tests" "${srcs[@]}" -lfmt -o "$bin"
fi
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true
# A fixed seed and a cap on the runs make the test run repeatable: a slower machine runs a prefix
# of the same inputs, a faster one no more of them. FUZZ_SEED / FUZZ_RUNS explore further by hand.
"$bin" -seed="${FUZZ_SEED:-1}" -runs="${FUZZ_RUNS:-150000}" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$out/" "$out/corpus" 2>"$out/fuzz.log" || { tail -40 "$out/fuzz.log"; exit 1; }
grep -E "^stat::number_of_executed_units" "$out/fuzz.log" || true
