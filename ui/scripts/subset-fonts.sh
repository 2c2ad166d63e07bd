#!/bin/sh
# Cuts the two TeX Gyre faces (GUST Font License) down to Latin text and the
# few symbols the page shows, keeping them as OpenType/CFF. Run once; the
# results are committed under src/assets/fonts/.
set -eu
SRC=/usr/share/texmf/fonts/opentype/public/tex-gyre
OUT="$(dirname "$0")/../src/assets/fonts"
UNICODES="U+0020-007E,U+00A0-00FF,U+0131,U+0152-0153,U+02C6,U+02DA,U+02DC,U+2013-2014,U+2018-201E,U+2022,U+2026,U+2039-203A,U+20AC,U+2122,U+2212,U+2713,U+26A0"
mkdir -p "$OUT"
for face in texgyreheros-regular texgyreadventor-bold; do
  /usr/bin/python3 -m fontTools.subset "$SRC/$face.otf" \
    --unicodes="$UNICODES" --layout-features='kern,liga,calt' \
    --name-IDs='*' --notdef-outline --output-file="$OUT/$face.otf"
done
cp /usr/share/texmf/doc/fonts/tex-gyre/GUST-FONT-LICENSE.txt "$OUT/"
