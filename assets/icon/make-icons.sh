#!/bin/bash
# Regenerates the program icon files from the two hand-drawn SVGs:
#
#   tamsurin.ico          nine images for the Windows program:
#                           16, 32       at 4 bits per pixel (16-colour palette)
#                           16, 32, 48   at 8 bits per pixel (256-colour palette)
#                           16, 32, 48   at 32 bits per pixel (RGBA)
#                           256          at 32 bits, stored as PNG
#   png/tamsurin-N.png    N = 16 22 24 32 48 64 128 256, the hicolor sizes
#
# 16 px images come from tamsurin-small.svg (drawn pixel by pixel), every
# other size from tamsurin.svg. The results are committed, so a build needs
# none of the tools below; run this again after changing either SVG.
#
# Needs the Debian packages librsvg2-bin (rsvg-convert), icoutils (icotool)
# and imagemagick (convert). CONVERT may name ImageMagick's convert if it is
# not /usr/bin/convert.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

CONVERT=${CONVERT:-/usr/bin/convert}

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "make-icons.sh: $1 not found (Debian package: $2)" >&2
    exit 1
  fi
}
need rsvg-convert librsvg2-bin
need icotool icoutils
need "$CONVERT" imagemagick
if ! "$CONVERT" -version 2>/dev/null | grep -q 'ImageMagick'; then
  echo "make-icons.sh: $CONVERT is not ImageMagick's convert; set CONVERT" >&2
  exit 1
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# render SIZE OUT: the SVG for that size, as an RGBA PNG.
render() {
  local size=$1 out=$2 svg=tamsurin.svg
  if [ "$size" -le 16 ]; then
    svg=tamsurin-small.svg
  fi
  rsvg-convert --width="$size" --height="$size" --format=png "$svg" --output="$out"
}

# palettise IN COLOURS OUT: IN reduced to at most COLOURS distinct RGBA values
# with all-or-nothing transparency, so that icotool can store it with a
# palette of that size and a 1-bit AND mask. icotool counts the transparent
# pixels as one palette entry, so the opaque ones get COLOURS - 1. Transparent
# pixels take the outline colour, which the opaque ones use anyway.
palettise() {
  local in=$1 colours=$2 out=$3
  "$CONVERT" "$in" -channel A -threshold 50% +channel \
    -background '#55606e' -alpha background "$tmp/keyed.png"
  "$CONVERT" "$tmp/keyed.png" -alpha extract "$tmp/mask.png"
  "$CONVERT" "$tmp/keyed.png" -alpha off +dither -colors "$((colours - 1))" \
    "$tmp/rgb.png"
  "$CONVERT" "$tmp/rgb.png" "$tmp/mask.png" -alpha off \
    -compose CopyOpacity -composite -strip PNG32:"$out"
}

mkdir -p png
for size in 16 22 24 32 48 64 128 256; do
  render "$size" "png/tamsurin-$size.png"
done

palettise png/tamsurin-16.png 16 "$tmp/16-4.png"
palettise png/tamsurin-32.png 16 "$tmp/32-4.png"
palettise png/tamsurin-16.png 256 "$tmp/16-8.png"
palettise png/tamsurin-32.png 256 "$tmp/32-8.png"
palettise png/tamsurin-48.png 256 "$tmp/48-8.png"

icotool --create --output="$tmp/tamsurin.ico" \
  --bit-depth=4 "$tmp/16-4.png" "$tmp/32-4.png" \
  --bit-depth=8 "$tmp/16-8.png" "$tmp/32-8.png" "$tmp/48-8.png" \
  --bit-depth=32 png/tamsurin-16.png png/tamsurin-32.png png/tamsurin-48.png \
  --raw=png/tamsurin-256.png

# icotool quietly keeps a deeper bit depth when an image has too many
# colours for the one asked for, so check what it actually wrote.
expected="\
--icon --index=1 --width=16 --height=16 --bit-depth=4 --palette-size=16
--icon --index=2 --width=32 --height=32 --bit-depth=4 --palette-size=16
--icon --index=3 --width=16 --height=16 --bit-depth=8 --palette-size=256
--icon --index=4 --width=32 --height=32 --bit-depth=8 --palette-size=256
--icon --index=5 --width=48 --height=48 --bit-depth=8 --palette-size=256
--icon --index=6 --width=16 --height=16 --bit-depth=32 --palette-size=0
--icon --index=7 --width=32 --height=32 --bit-depth=32 --palette-size=0
--icon --index=8 --width=48 --height=48 --bit-depth=32 --palette-size=0
--icon --index=9 --width=256 --height=256 --bit-depth=32 --palette-size=0"
actual=$(icotool --list "$tmp/tamsurin.ico")
if [ "$actual" != "$expected" ]; then
  echo "make-icons.sh: tamsurin.ico does not hold the expected images:" >&2
  echo "$actual" >&2
  exit 1
fi
mv "$tmp/tamsurin.ico" tamsurin.ico

echo "$actual"
