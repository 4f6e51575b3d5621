#!/bin/sh
# Draws the wizard's three pictures (our own artwork) with ImageMagick and
# writes them as JPEG beside this script. The results are committed; run it
# again only to change the pictures.
set -eu
cd "$(dirname "$0")"
command -v convert >/dev/null || { apt-get update -qq && apt-get install -y -qq imagemagick; }

# Welcome and finish pages: 556 x 764, shown at 249 x 358 and 297 x 358.
convert -size 556x764 gradient:'#16407a-#7fb6e6' \
  -fill '#ffffff22' -draw 'circle 470,120 470,330' -draw 'circle 80,690 80,860' \
  -fill white -stroke '#0b2a52' -strokewidth 4 -draw 'roundrectangle 128,210 428,590 12,12' \
  -stroke '#9db4cf' -strokewidth 10 \
  -draw 'line 170,270 386,270' -draw 'line 170,315 386,315' -draw 'line 170,360 340,360' \
  -draw 'line 170,405 386,405' -draw 'line 170,450 300,450' -draw 'line 170,495 370,495' \
  -stroke '#e8492f' -strokewidth 8 -draw 'line 100,385 456,385' \
  -stroke none -fill '#e8492f55' -draw 'rectangle 100,365 456,405' \
  -fill white -font DejaVu-Sans-Bold -pointsize 54 -gravity north -annotate +0+80 'Tolvane OCR' \
  -quality 88 -strip welcome.jpg

# Product mark of the inner pages: 200 x 136, shown at 45 x 33.
convert -size 200x136 gradient:'#16407a-#7fb6e6' \
  -fill white -stroke '#0b2a52' -strokewidth 3 -draw 'roundrectangle 58,14 142,122 6,6' \
  -stroke '#9db4cf' -strokewidth 6 -draw 'line 72,38 128,38' -draw 'line 72,58 128,58' \
  -draw 'line 72,78 116,78' -draw 'line 72,98 128,98' \
  -stroke '#e8492f' -strokewidth 5 -draw 'line 40,68 160,68' \
  -quality 90 -strip product.jpg

# Folder picture of the destination page: 47 x 46.
convert -size 47x46 xc:'#f0f0f0' \
  -fill '#d9a521' -stroke '#8a6510' -strokewidth 1 -draw 'polygon 4,12 18,12 22,16 42,16 42,38 4,38' \
  -fill '#f4c84a' -draw 'polygon 4,20 44,20 40,40 2,40' \
  -quality 92 -strip folder.jpg

# The program's icon, from the product mark.
convert product.jpg -gravity center -crop 136x136+0+0 +repage -define icon:auto-resize=48,32,16 setup.ico
