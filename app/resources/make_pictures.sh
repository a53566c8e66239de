#!/usr/bin/env bash
# Draws the window's picture and the two folder-button glyphs with ImageMagick.
# The PNGs are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"
im=/usr/bin/convert  # ImageMagick itself, not a wrapper earlier on PATH

# 256 x 256: a blue disc with a white circular arrow around a downward arrow.
# The arc is a filled ring sector: this ImageMagick joins the ends of a stroked open arc.
ring=$(awk 'function p(r, a) { printf "%.1f,%.1f ", 128 + r * cos(a * 3.14159265 / 180), 128 + r * sin(a * 3.14159265 / 180) }
  BEGIN { for (a = 150; a <= 385; a += 5) p(90, a); for (a = 385; a >= 150; a -= 5) p(74, a) }')
"$im" -size 256x256 xc:none \
  -fill '#1f5fa8' -stroke '#123c6e' -strokewidth 6 -draw 'circle 128,128 128,8' \
  -fill white -stroke none -draw "polygon $ring" -draw 'polygon 222,172 182,153 188,192' \
  -fill '#ffd24a' -stroke '#9a6b00' -strokewidth 4 \
  -draw 'polygon 110,70 146,70 146,132 172,132 128,182 84,132 110,132' \
  -depth 8 -strip update_picture.png

# 16 x 16 folder; the program folder carries a small blue square, the data folder a page.
folder=(-size 16x16 xc:none -fill '#e8b84a' -stroke '#8a6414' -strokewidth 1
  -draw 'polygon 1,3 6,3 7,5 14,5 14,13 1,13' -fill '#f6d27a' -draw 'rectangle 1,6 14,13')
"$im" "${folder[@]}" -fill '#2b62b8' -stroke '#163a75' -draw 'rectangle 9,8 13,12' -depth 8 -strip folder_program.png
"$im" "${folder[@]}" -fill white -stroke '#555555' -draw 'rectangle 8,7 13,13' \
  -stroke '#888888' -draw 'line 9,9 12,9' -draw 'line 9,11 12,11' -depth 8 -strip folder_data.png
