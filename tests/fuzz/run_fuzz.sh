#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/ and runs each from its seed corpus for a bounded time and memory. A crash, leak, hang,
# undefined behaviour or broken invariant fails the script; the input that caused it is copied into
# tests/fuzz/seeds/<target>/ as a regression seed and its path printed.
#
# Usage: tests/fuzz/run_fuzz.sh [-t seconds per target] [-j parallel targets] [target...]
#   CV_JOBS: build jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
seconds=25
parallel=4
while getopts "t:j:" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        j) parallel=$OPTARG ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
jobs=${CV_JOBS:-$(nproc)}

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCV_FUZZ=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz --target cv_fuzz_all -j"$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in tests/fuzz/fuzz_*.cpp; do
        t=${f##*/fuzz_}
        targets+=("${t%.cpp}")
    done
fi

# Qt's own leaks are suppressed by name (see the file); ours are not.
asan_options="detect_leaks=1:halt_on_error=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

out=$root/build-fuzz/runs
rm -rf "$out"
mkdir -p "$out"

run_one() {
    local t=$1 dir=$out/$1
    local seeds=$root/tests/fuzz/seeds/$t
    local maxlen=4096
    case $t in
        modbus|hsms) maxlen=32768 ;;     # room for one read holding thousands of small frames
        nicparsers) maxlen=16384 ;;      # several command outputs in one input
        diagparsers|language) maxlen=8192 ;;
    esac
    mkdir -p "$dir/corpus" "$dir/artifacts"
    # Targets that parse JSON meet Qt's duplicate-key leak, whose suppression needs whole stacks;
    # the slow unwinder costs the others most of their speed.
    local unwind=1
    case $t in jsonreindent|apistore|language|nicparsers) unwind=0 ;; esac
    local status=0
    # New inputs go to a scratch corpus; the seed folder only ever gains findings.
    (cd "$dir" && ASAN_OPTIONS="$asan_options:fast_unwind_on_malloc=$unwind" "$root/build-fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -max_len="$maxlen" -timeout=10 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
        corpus "$seeds" >"$dir/log" 2>&1) || status=$?
    local execs
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || echo '?')
    if [ $status -ne 0 ]; then
        echo "FAIL fuzz_$t (exit $status, $execs runs)"
        tail -n 40 "$dir/log" | sed 's/^/    /'
        for a in "$dir"/artifacts/*; do
            [ -f "$a" ] || continue
            local same
            same=$(for s in "$seeds"/*; do cmp -s "$a" "$s" && echo "${s##*/}"; done | head -n1)
            if [ -n "$same" ]; then
                echo "    the failing input is the seed tests/fuzz/seeds/$t/$same"
            else
                cp "$a" "$seeds/"
                echo "    kept as regression seed: tests/fuzz/seeds/$t/${a##*/}"
            fi
        done
        return 1
    fi
    echo "ok   fuzz_$t ($execs runs in ${seconds}s)"
}
export -f run_one
export out root seconds asan_options

printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} >"$out/summary" 2>&1 || true
cat "$out/summary"
failed=$(grep -c '^FAIL' "$out/summary" || true)
passed=$(grep -c '^ok' "$out/summary" || true)
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -eq ${#targets[@]} ]
