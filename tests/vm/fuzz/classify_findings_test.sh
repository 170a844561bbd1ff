#!/usr/bin/env bash
# classify_findings.sh over a tiny fixture: findings made from a seed by
# changing a few bytes, and stand-ins of the two fuzz targets that fault
# only when chosen bytes of the input have chosen values (as a sanitizer
# reports a fault). The classification must follow what reproduces alone,
# whatever else the finding changed: its record changes, its code changes
# (the code's bytes, the padding after a method's last instruction, and
# relocation records that change only words of code), or only both.
#
#   classify_findings_test.sh CLASSIFIER BUILD_DIR
# BUILD_DIR holds the reducer and the seeds with their maps.
set -euo pipefail
classifier=$1
build=$2
seeds=$build/tests/vm/fuzz/apps
seed=$seeds/hello.tvf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A stand-in of a fuzz target: libFuzzer's lines for each file, and a
# fault when every OFFSET:VALUE of its FAULT variable matches the file.
cat >"$work/target" <<'TARGET'
#!/usr/bin/env bash
condition=${!FAULT_VARIABLE:-}
for f in "$@"; do
  [[ $f == -* ]] && continue
  echo "Running: $f" >&2
  hit=${condition:+1}
  for pair in $condition; do
    [[ $(od -An -tu1 -j "${pair%%:*}" -N1 "$f" | tr -d ' ') == "${pair##*:}" ]] || hit=
  done
  if [[ -n $hit ]]; then
    echo "==1==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000010" >&2
    echo "    #0 0x5555 in tarvelo::stand_in(unsigned int) stand_in.cpp:1:1" >&2
    echo "SUMMARY: AddressSanitizer: SEGV stand_in.cpp:1:1 in tarvelo::stand_in(unsigned int)" >&2
    exit 1
  fi
  echo "Executed $f in 1 ms" >&2
done
TARGET
chmod +x "$work/target"
printf '#!/usr/bin/env bash\nFAULT_VARIABLE=RECORDS_FAULT exec %q "$@"\n' "$work/target" >"$work/records"
printf '#!/usr/bin/env bash\nFAULT_VARIABLE=RUN_FAULT exec %q "$@"\n' "$work/target" >"$work/run"
chmod +x "$work/records" "$work/run"

# File offsets from the seed's map: the content follows the header and
# the two section entries.
content=$((64 + 2 * 12))
code=$(awk '$1 == "method" && $6 ~ /^app\.hello\.Hello\.run/ {print $4}' "$seed.map")
code_end=$(awk '$1 == "method" && $6 ~ /^app\.hello\.Hello\.run/ {print $5}' "$seed.map")
type=$(awk '$1 == "item" && $4 == "type" && $5 == "app.hello.Hello" {print $2}' "$seed.map")
# The first method whose last instruction leaves padding before the next
# item: its last code byte and the padding's first.
padded_end=
for end in $(awk '$1 == "method" {print $5}' "$seed.map"); do
  (( end % 4 != 0 )) && { padded_end=$end; break; }
done
[[ -n $code && -n $code_end && -n $type && -n $padded_end ]] ||
  { echo "no method code, padded method or type header of app.hello.Hello in $seed.map"; exit 1; }
code_at=$((content + code + 2))
type_at=$((content + type + 1))
last_at=$((content + padded_end - 1))
padding_at=$((content + padded_end))
byte_at() { od -An -tu1 -j "$1" -N1 "$seed" | tr -d ' '; }
word_at() { od -An -tu4 -j "$1" -N4 "$seed" | tr -d ' '; }
# The file offset of the value of the first relocation record whose word
# lies in the code of app.hello.Hello.run (kind byte, target distance and
# value in base 128, four fixed bytes with bit 3 of the kind).
relocations=$(word_at 32)
reloc_value_at=$(od -An -v -tu1 -j "$relocations" -N "$(word_at 36)" "$seed" |
  awk -v base="$relocations" -v lo=$((code)) -v hi=$((code_end)) '
    { for (i = 1; i <= NF; i++) b[n++] = $i }
    END {
      target = 0
      while (p < n) {
        kind = b[p++]
        for (j = 0; j < 2; j++) {
          at[j] = p; v = 0; m = 1
          do { x = b[p++]; v += (x % 128) * m; m *= 128 } while (x >= 128 && p < n)
          number[j] = v
        }
        if (int(kind / 8) % 2 == 1) p += 4
        target += number[0]
        if (target >= lo && target + 4 <= hi) { print base + at[1]; exit }
      }
    }')
[[ -n $reloc_value_at ]] || { echo "no relocation record of a word of app.hello.Hello.run's code in $seed"; exit 1; }
# Another value of the same length (its continuation bit kept).
reloc_value=$(( $(byte_at "$reloc_value_at") ^ 4 ))
last_value=$(( $(byte_at "$last_at") ^ 1 ))

# The seed with bytes set: OFFSET:VALUE...
finding() {
  local out=$work/$1
  shift
  cp "$seed" "$out"
  for pair in "$@"; do
    printf "$(printf '\\%03o' "${pair##*:}")" | dd of="$out" bs=1 seek="${pair%%:*}" conv=notrunc status=none
  done
  echo "$out"
}
noise="20:7 300:1 301:2 $((content + 40)):9"
# name | bytes of the finding | records-mode fault | run-mode fault | class | changes left | a region named
cases=(
  "code-only|$code_at:171 $noise||$code_at:171|bytecode|1|method code: method app.hello.Hello.run"
  "code-and-type|$code_at:171 $type_at:77 $noise||$code_at:171 $type_at:77|both|2|record content: type app.hello.Hello"
  "type-alone-among-code|$code_at:171 $type_at:77 $noise||$type_at:77|record|1|content: type app.hello.Hello"
  "relocation-of-code|$reloc_value_at:$reloc_value $noise||$reloc_value_at:$reloc_value|bytecode|1|code   relocations: relocation record"
  "padding-after-method|$last_at:$last_value $padding_at:171 $noise||$last_at:$last_value $padding_at:171|bytecode|2|code padding: padding after method"
  "records-mode|$type_at:77 $noise|$type_at:77||record|1|content: type app.hello.Hello"
  "header|20:7 $noise||20:7|record|1|header: section table offset"
  "no-fault|$noise|||none|0|"
)
failures=0
for c in "${cases[@]}"; do
  IFS='|' read -r name bytes records_fault run_fault expected changes region <<<"$c"
  # shellcheck disable=SC2086
  file=$(finding "$name" $bytes)
  output=$(RECORDS_FAULT=$records_fault RUN_FAULT=$run_fault \
           "$classifier" -b "$build" -r "$work/records" -x "$work/run" -s "$seeds" "$file")
  got=$(head -1 <<<"$output" | awk '{print $1}')
  left=$(grep -c "^      at " <<<"$output" || true)
  if [[ $got != "$expected" || $left != "$changes" || $output != *"$region"* ]]; then
    echo "FAIL $name: class $got (expected $expected), $left change(s) left (expected $changes), region '$region'"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok   $name: $got, $left change(s) left"
  fi
done
exit $((failures > 0))
