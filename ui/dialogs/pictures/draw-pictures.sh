#!/usr/bin/env bash
# Redraws the Info dialog's two pictures with ImageMagick: a 32 x 32 icon and a 140 x 38 logo, both in
# the 16 colours of the classic VGA palette, without smoothing, on a transparent background.
set -euo pipefail
cd "$(dirname "$0")"

palette=$(mktemp --suffix=.png)
trap 'rm -f "$palette"' EXIT
# black, maroon, green, olive, navy, purple, teal, silver, grey, red, lime, yellow, blue, fuchsia, aqua, white
convert -size 1x1 xc:'#000000' xc:'#800000' xc:'#008000' xc:'#808000' xc:'#000080' xc:'#800080' \
    xc:'#008080' xc:'#c0c0c0' xc:'#808080' xc:'#ff0000' xc:'#00ff00' xc:'#ffff00' xc:'#0000ff' \
    xc:'#ff00ff' xc:'#00ffff' xc:'#ffffff' +append "$palette"

# Icon: a cue sheet (time marks) with a clock and the square wave of a serial line.
convert -size 32x32 xc:none +antialias \
    -fill '#000080' -stroke '#000000' -draw 'roundrectangle 1,1 30,30 4,4' \
    -fill '#ffffff' -stroke '#000000' -draw 'circle 11,11 11,3' \
    -stroke '#000000' -draw 'line 11,11 11,6' -draw 'line 11,11 15,11' \
    -stroke '#ffff00' -fill none \
    -draw 'polyline 3,26 7,26 7,20 12,20 12,26 15,26 15,20 18,20 18,26 24,26 24,20 28,20' \
    -stroke '#00ffff' -draw 'line 21,5 27,5' -draw 'line 21,9 27,9' -draw 'line 21,13 27,13' \
    -write mpr:pic -alpha off +dither -remap "$palette" \( mpr:pic -alpha extract -threshold 50% \) \
    -compose CopyOpacity -composite PNG8:icon32.png

# Logo: the maker's name over the square wave of a serial line.
convert -size 140x38 xc:none +antialias \
    -font NimbusSans-Bold -pointsize 27 -fill '#000080' -stroke none \
    -annotate +3+25 'ORVANDE' \
    -stroke '#ff0000' -fill none \
    -draw 'polyline 3,35 14,35 14,30 26,30 26,35 32,35 32,30 50,30 50,35 62,35 62,30 68,30 68,35 80,35 80,30 98,30 98,35 104,35 104,30 116,30 116,35 136,35' \
    -write mpr:pic -alpha off +dither -remap "$palette" \( mpr:pic -alpha extract -threshold 50% \) \
    -compose CopyOpacity -composite PNG8:logo140x38.png
