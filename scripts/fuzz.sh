#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them all at once.
#   scripts/fuzz.sh                 each for 60 s (what CI runs)
#   scripts/fuzz.sh -runs=10000000  each for that many inputs
# Any other libFuzzer flags pass through. Corpora grow in build-fuzz/corpus/<target>, seeded from
# fuzz/seeds/<target>; a crash leaves its input in build-fuzz/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
flags=("$@")
((${#flags[@]})) || flags=(-max_total_time=60)
# The daily log keeps lines across inputs, which would set off a leak scan after nearly every one.
flags=(-detect_leaks=0 "${flags[@]}")
cmake -S . -B build-fuzz -DQRV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j"$(nproc)"
pids=()
names=()
for program in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$program")
  # Absolute: the targets work in a folder of their own.
  corpus=$root/build-fuzz/corpus/$name
  mkdir -p "$corpus"
  [ -d "fuzz/seeds/$name" ] && cp -n fuzz/seeds/"$name"/* "$corpus"/ 2>/dev/null || true
  dict=()
  [ -f "fuzz/${name%_fuzz}.dict" ] && dict=(-dict="$root/fuzz/${name%_fuzz}.dict")
  (cd build-fuzz && "$root/$program" "${dict[@]}" -artifact_prefix="$root/build-fuzz/$name-" -print_final_stats=1 \
     "${flags[@]}" "$corpus" >"$name.log" 2>&1) &
  pids+=($!)
  names+=("$name")
done
failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: $(grep -aE '^stat::number_of_executed_units' "build-fuzz/${names[$i]}.log" | awk '{print $2}') inputs, no crash"
  else
    echo "${names[$i]}: FAILED, see build-fuzz/${names[$i]}.log"
    failed=1
  fi
done
exit $failed
