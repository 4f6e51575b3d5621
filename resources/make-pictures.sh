#!/bin/sh
# Draws the wizard's three pictures (our own artwork) with ImageMagick and
# writes them as JPEG beside this script. The results are committed; run it
# again only to change the pictures.
set -eu
cd "$(dirname "$0")"
command -v convert >/dev/null || { apt-get update -qq && apt-get install -y -qq imagemagick; }

# Welcome and finish pages: drawn at twice the 556 x 764 design and brought
# down to 600 x 825, which covers the largest place it is shown in at
# 200 % display scale (the finish page's 297 x 358 becomes 594 x 716), so
# the picture is only ever made smaller on screen.
convert -size 1112x1528 gradient:'#16407a-#7fb6e6' \
  -fill '#ffffff22' -draw 'circle 940,240 940,660' -draw 'circle 160,1380 160,1720' \
  -fill white -stroke '#0b2a52' -strokewidth 8 -draw 'roundrectangle 256,420 856,1180 24,24' \
  -stroke '#9db4cf' -strokewidth 20 \
  -draw 'line 340,540 772,540' -draw 'line 340,630 772,630' -draw 'line 340,720 680,720' \
  -draw 'line 340,810 772,810' -draw 'line 340,900 600,900' -draw 'line 340,990 740,990' \
  -stroke '#e8492f' -strokewidth 16 -draw 'line 200,770 912,770' \
  -stroke none -fill '#e8492f55' -draw 'rectangle 200,730 912,810' \
  -fill white -font DejaVu-Sans-Bold -pointsize 108 -gravity north -annotate +0+160 'Tolvane OCR' \
  -filter Lanczos -resize '600x825!' -quality 90 -strip welcome.jpg

# Product mark of the inner pages: 200 x 136, shown at 45 x 33.
convert -size 200x136 gradient:'#16407a-#7fb6e6' \
  -fill white -stroke '#0b2a52' -strokewidth 3 -draw 'roundrectangle 58,14 142,122 6,6' \
  -stroke '#9db4cf' -strokewidth 6 -draw 'line 72,38 128,38' -draw 'line 72,58 128,58' \
  -draw 'line 72,78 116,78' -draw 'line 72,98 128,98' \
  -stroke '#e8492f' -strokewidth 5 -draw 'line 40,68 160,68' \
  -quality 90 -strip product.jpg

# Folder picture of the destination page: 94 x 92, twice the 47 x 46 of
# the design, as it is shown at its own size at 100 % display scale and
# stays sharp up to 200 %.
convert -size 94x92 xc:'#f0f0f0' \
  -fill '#d9a521' -stroke '#8a6510' -strokewidth 2 -draw 'polygon 8,24 36,24 44,32 84,32 84,76 8,76' \
  -fill '#f4c84a' -draw 'polygon 8,40 88,40 80,80 4,80' \
  -quality 92 -strip folder.jpg

# The program's icon, from the product mark.
convert product.jpg -gravity center -crop 136x136+0+0 +repage -define icon:auto-resize=48,32,16 setup.ico
