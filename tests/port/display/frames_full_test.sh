#!/usr/bin/env bash
# A frames folder that fills up during a run: the firmware runs with its
# frames going to a small file system of their own (a tmpfs in a mount
# namespace of the test's own, which needs root; skipped, status 77,
# where one cannot be made). The frame that no longer fits is removed, the
# console says which frame was the first lost, the frames written before
# it stay whole, the program still runs to its END line, and the process
# ends with status 248, as for a folder that cannot be written at all.
# Usage: frames_full_test.sh <display firmware> <touch script>
set -uo pipefail
firmware=$1
touch_script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/frames" "$work/kept"
# 80 KiB: two frames of the program (some 35 KB each) fit, the third does
# not.
unshare --mount --propagation private sh -c '
  mount -t tmpfs -o size=80k tarvelo-frames "$1/frames" || exit 1
  touch "$1/mounted"
  TARVELO_CLOCK=virtual TARVELO_FRAMES="$1/frames" TARVELO_TOUCH_SCRIPT="$3" "$2" >"$1/console" 2>"$1/errors"
  echo $? >"$1/status"
  cp "$1"/frames/* "$1/kept/" 2>/dev/null
  exit 0' sh "$work" "$firmware" "$touch_script" 2>"$work/unshare-errors"
if [[ ! -f "$work/mounted" ]]; then
  echo "no file system of the test's own (needs root): $(cat "$work/unshare-errors")"
  exit 77
fi

problems=()
status=$(cat "$work/status")
[[ $status == 248 ]] || problems+=("exit status $status, not 248")
lost=$(grep -c "^TARVELO_FRAMES: cannot write frames to $work/frames (No space left on device): frame-[0-9]*\.png and later frames are not written; the firmware will end with status 248$" "$work/console")
[[ $lost == 1 ]] || problems+=("$lost console lines about the lost frames")
first_lost=$(sed -n 's/^TARVELO_FRAMES: .*: frame-0*\([0-9]*\)\.png and later.*/\1/p' "$work/console")
grep -q "^Tarvelo END (exit code = 0)$" "$work/console" || problems+=("no END line")
# The frames before the first lost one, each whole (a PNG ends with its
# IEND chunk), and none from it on.
count=0
for f in "$work"/kept/frame-*.png; do
  [[ -e "$f" ]] || continue
  count=$((count + 1))
  n=$(basename "$f" .png)
  n=$((10#${n#frame-}))
  [[ "$(tail -c 8 "$f" | head -c 4 | tr -d '\0')" == IEND ]] || problems+=("$(basename "$f") is cut short")
  [[ -n "$first_lost" ]] && ((n >= first_lost)) && problems+=("$(basename "$f") is left, from the first lost frame on")
done
[[ -n "$first_lost" && $count == $((first_lost - 1)) ]] || problems+=("$count frames kept, first lost ${first_lost:-none}")
((count >= 1)) || problems+=("the folder was full before the first frame")
if ((${#problems[@]})); then
  echo "${problems[*]}"
  echo "--- console"; cat "$work/console"
  echo "--- errors"; cat "$work/errors"
  ls -la "$work/kept"
  exit 1
fi
echo "ok: $count frames kept, frame $first_lost and later not written, status 248"
