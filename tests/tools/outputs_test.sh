#!/usr/bin/env bash
# zorb's outputs destroy nothing: an output that is one of the inputs (by
# any name) is refused before any work, several inputs never turn a file
# name into a directory, FIFOs are written in place, symlinks are followed
# and modes kept, and no temporary file is left behind.
# usage: outputs_test.sh ZORB
set -euo pipefail
zorb=$1
# shellcheck source=shell_checks.sh
. "$(cd "$(dirname "$0")" && pwd)/shell_checks.sh"
one_line() { [[ $(wc -l < err.txt) -eq 1 ]] && grep -q "$1" err.txt || fail "$2: $(cat err.txt)"; }

printf 'P1\n9 3\n1 0 0 0 0 0 0 0 1\n0 1 1 1 1 1 1 1 0\n1 0 1 0 1 0 1 0 1\n' > page.pbm
"$zorb" encode page.pbm -o page.zorb
"$zorb" decode page.zorb -o reference.pbm
cp page.zorb keep.zorb
cp page.pbm keep.pbm

# ---- an output that is an input: refused, one line, nothing touched ------
ln page.zorb hard.zorb
ln -s page.pbm link.pbm
cp page.pbm pic.zorb # an image named like its own output
while IFS='|' read -r name arguments; do
  read -ra args <<< "$arguments"
  expect_exit 2 "$zorb" "${args[@]}"
  one_line 'is the input' "$name"
done <<'CASES'
encode onto its own input|encode page.pbm -o page.pbm
encode onto a symlink to its input|encode page.pbm -o link.pbm
decode onto a hard link of its input|decode page.zorb -o hard.zorb --format pbm
decode onto its input by another path|decode page.zorb -o ./page.zorb --format pbm
trace onto its input|decode --trace page.zorb -o page.zorb --format pbm
batch onto an input in the directory|encode page.pbm pic.zorb -o ./
CASES
cmp -s page.zorb keep.zorb && cmp -s page.pbm keep.pbm || fail "a refused command changed an input"
expect_exit 2 "$zorb" encode - -o page.pbm < page.pbm
one_line 'is the input stdin' "encode of stdin onto the file on stdin"

# ---- several inputs need a directory ----------------------------------------
cp page.zorb second.zorb
expect_exit 2 "$zorb" decode page.zorb second.zorb -o pages.png
one_line "end pages.png with '/'" "several inputs, a new name"
[[ ! -e pages.png ]] || fail "several inputs made a directory named pages.png"
expect_exit 2 "$zorb" encode page.pbm reference.pbm -o zorbs
one_line "end zorbs with '/'" "encode, several inputs, a new name"
expect_exit 2 "$zorb" decode page.zorb second.zorb -o reference.pbm
one_line 'is not one' "several inputs, an existing file"
cmp -s reference.pbm <("$zorb" decode page.zorb -o - --format pbm) || fail "the existing file was changed"
expect_exit 0 "$zorb" decode page.zorb second.zorb -o pages/ --format pbm
[[ -f pages/page.pbm && -f pages/second.pbm ]] || fail "a name ending in / did not become a directory: $(ls pages)"

# ---- a FIFO is written in place, in every format ---------------------------
mkfifo pipe
for format in pbm png tiff; do
  timeout 20 cat pipe > "from-pipe.$format" &
  expect_exit 0 "$zorb" decode page.zorb -o pipe --format "$format"
  wait
  [[ -p pipe ]] || fail "$format: the FIFO was replaced"
  "$zorb" encode "from-pipe.$format" -o - | "$zorb" decode - -o again.pbm
  cmp -s again.pbm reference.pbm || fail "$format: what came through the FIFO is not the image"
done
timeout 20 cat pipe > encoded-from-pipe.zorb &
expect_exit 0 "$zorb" encode page.pbm -o pipe
wait
cmp -s encoded-from-pipe.zorb page.zorb || fail "encode through a FIFO"

# ---- symlinks followed, modes kept ------------------------------------------
mkdir real
echo old > real/out.pbm
chmod 600 real/out.pbm
ln -s real/out.pbm out-link.pbm
expect_exit 0 "$zorb" decode page.zorb -o out-link.pbm
[[ -L out-link.pbm ]] || fail "the symlink was replaced by a file"
cmp -s real/out.pbm reference.pbm || fail "the symlink's target was not written"
[[ $(stat -c %a real/out.pbm) == 600 ]] || fail "mode 600 became $(stat -c %a real/out.pbm)"
echo old > shared.zorb
chmod 640 shared.zorb
expect_exit 0 "$zorb" encode page.pbm -o shared.zorb
[[ $(stat -c %a shared.zorb) == 640 ]] || fail "encode: mode 640 became $(stat -c %a shared.zorb)"

# ---- a failed decode leaves the old file and no temporary file ---------------
{ head -c 24 page.zorb; printf '\377\377\377\377\377\377\377\377'; } > short.zorb
expect_exit 1 "$zorb" decode short.zorb -o real/out.pbm
cmp -s real/out.pbm reference.pbm || fail "a failed decode changed the existing output"
leftovers=$(find . -name '*.tmp.*')
[[ -z $leftovers ]] || fail "temporary files left: $leftovers"

finish "zorb outputs"
