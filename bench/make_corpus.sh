#!/usr/bin/env bash
# Builds the compression corpus: the eight CCITT test pages and pages
# rendered at 200 and 300 dpi from PDF manuals shipped in Debian packages,
# as PBM files in DIR (default: corpus/ in the repository, not in git).
# Installs the Debian packages it needs. The same packages give the same files.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-corpus}

packages=(jbigkit-testdata jbigkit-bin poppler-utils valgrind shared-mime-info bzip2-doc)
missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}" >&2
  sudo=(); [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for n in 1 2 3 4 5 6 7 8; do
  jbgtopbm /usr/share/jbigkit-testdata/ccitt$n.jbg "$out/ccitt$n.pbm"
done

# render NAME PDF DPI PAGE...: one PBM per page, NAME-DPI-pPAGE.pbm
render() {
  local name=$1 pdf=$2 dpi=$3
  shift 3
  for page in "$@"; do
    pdftoppm -mono -r "$dpi" -f "$page" -l "$page" "$pdf" "$work/page"
    mv "$work"/page*.pbm "$out/$name-${dpi}dpi-p$(printf %03d "$page").pbm"
  done
}

zcat /usr/share/doc/valgrind/valgrind_manual.pdf.gz >"$work/valgrind.pdf"
zcat /usr/share/doc/bzip2/manual.pdf.gz >"$work/bzip2.pdf"
mime=/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf

render valgrind "$work/valgrind.pdf" 200 3 17 60 141 250
render valgrind "$work/valgrind.pdf" 300 9 88 200 320
render bzip2 "$work/bzip2.pdf" 200 1 6 15 30
render bzip2 "$work/bzip2.pdf" 300 4 22
render mime "$mime" 200 1 4 9
render mime "$mime" 300 2 12

ls "$out"/*.pbm | wc -l | xargs echo "pages in $out:"
