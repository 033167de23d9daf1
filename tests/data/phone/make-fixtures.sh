#!/usr/bin/env bash
# Makes the phone-format fixtures of this folder (run once by hand; the tests use the
# committed files). Needs libheif-examples, libheif-dev, libavif-bin, webp, imagemagick,
# liblcms2-dev and python3.
#
# Every picture shows four flat quarters when viewed upright: red top left, green top
# right, blue bottom left, white bottom right. The portrait ones (32 x 48 viewed) are
# stored turned a quarter anticlockwise (48 x 32), so that only a reader that applies
# their orientation shows them upright.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

quarters() { # WIDTH HEIGHT OUT
  convert -size $(($1 / 2))x$(($2 / 2)) xc:red xc:lime +append \
    \( -size $(($1 / 2))x$(($2 / 2)) xc:blue xc:white +append \) -append +repage "PNG24:$3"
}
quarters 48 32 "$work/landscape.png"
quarters 32 48 "$work/portrait.png"
convert "$work/portrait.png" -rotate -90 "$work/stored6.ppm"
convert "$work/stored6.ppm" "$work/stored6.png"
convert "$work/landscape.png" -flop "$work/mirrored.ppm"

gcc p3icc.c -o "$work/p3icc" -llcms2
gcc orientedheif.c -o "$work/orientedheif" $(pkg-config --cflags --libs libheif)
"$work/p3icc" "$work/DisplayP3.icc"

heif-enc -q 90 "$work/landscape.png" -o landscape.heic
# A rotation of its own (irot) and the same orientation in EXIF, as phones write both.
"$work/orientedheif" "$work/stored6.ppm" portrait-irot.heic 6 exif
# A mirror of its own (imir).
"$work/orientedheif" "$work/mirrored.ppm" mirrored.heic 2
# Only an EXIF orientation (heif-enc keeps the JPEG's EXIF block and adds no irot).
convert "$work/stored6.ppm" -quality 95 "$work/s6.jpg"
python3 - "$work/s6.jpg" "$work/s6exif.jpg" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
tiff = b'MM\x00*\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00'
p = b'Exif\x00\x00' + tiff
open(sys.argv[2], 'wb').write(d[:2] + b'\xff\xe1' + (len(p) + 2).to_bytes(2, 'big') + p + d[2:])
PY
heif-enc -q 90 "$work/s6exif.jpg" -o portrait-exif6.heic
# An embedded Display P3 profile (ImageMagick embeds it, heif-enc carries it over).
convert "$work/landscape.png" -profile "$work/DisplayP3.icc" "PNG24:$work/p3.png"
heif-enc -q 90 "$work/p3.png" -o display-p3.heic
head -c 700 landscape.heic >truncated.heic
# The green quarter transparent: the copy shows it on white.
convert "$work/landscape.png" -alpha set -fill none -draw "color 36,8 floodfill" "PNG32:$work/transparent.png"
heif-enc -q 90 "$work/transparent.png" -o transparent.heic

avifenc --min 0 --max 10 "$work/landscape.png" landscape.avif >/dev/null
avifenc --min 0 --max 10 -d 10 "$work/landscape.png" landscape-10bit.avif >/dev/null
# irot 3: three quarters anticlockwise, a quarter clockwise.
avifenc --min 0 --max 10 --irot 3 "$work/stored6.png" portrait-irot.avif >/dev/null

cwebp -quiet -q 95 "$work/landscape.png" -o landscape.webp
cwebp -quiet -q 95 -metadata exif "$work/s6exif.jpg" -o portrait-exif6.webp
