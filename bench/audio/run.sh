#!/usr/bin/env bash
# Audio scanning benchmark: makes (once) the 20,000-file corpus, then runs the comparison.
set -euo pipefail
build=${1:?build dir}
work=${2:?work dir}
here=$(cd "$(dirname "$0")" && pwd)
corpus="$work/audio-corpus"
"$here/make-corpus" "$corpus" "${TB_BENCH_AUDIO_FILES:-20000}"
"$build/bin/audio_scan_bench" "$corpus" "${TB_BENCH_ROUNDS:-5}"
