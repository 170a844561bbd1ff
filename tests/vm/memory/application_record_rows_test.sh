#!/usr/bin/env bash
# Every row of the inventory of what the virtual machine reads of an
# installed application's records (vm/memory/application_records.md) has a
# case in the tables that set its field to a hostile value: a test case
# naming the row's id in brackets ("[type.depth] depth 0"). Rows that only
# method code gives ("held by" starting with "code") have none to have.
#
#   application_record_rows_test.sh INVENTORY.md TEST_FILE...
set -euo pipefail
inventory=$1
shift
missing=0
rows=0
while IFS='|' read -r _ id _ _ _ held _; do
  id=$(echo "$id" | tr -d ' `')
  held=$(echo "$held" | sed 's/^ *//')
  [ -n "$id" ] || continue
  rows=$((rows + 1))
  case "$held" in code*) continue ;; esac
  if ! grep -qF "[$id]" "$@"; then
    echo "row $id has no case (a test case whose name starts with [$id])"
    missing=$((missing + 1))
  fi
done < <(grep -E '^\| `[a-z0-9.-]+` \|' "$inventory")
if [ "$rows" -eq 0 ]; then
  echo "no rows found in $inventory"
  exit 1
fi
echo "$rows rows, $missing without a case"
[ "$missing" -eq 0 ]
