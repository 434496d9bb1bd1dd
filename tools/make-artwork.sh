#!/bin/sh
# Regenerates the images in Resources/, each at 1x (name.png) and 2x (name@2x.png) from the same
# drawing, so that high-DPI screens get real detail. The PNGs are committed, so the build never
# runs this.
# Needs ImageMagick 6 (convert) and the DejaVu fonts (Debian: imagemagick fonts-dejavu-core).
set -eu

out=${1:-$(cd "$(dirname "$0")/.." && pwd)/Resources}
fonts=/usr/share/fonts/truetype/dejavu
sans=$fonts/DejaVuSans.ttf
bold=$fonts/DejaVuSans-Bold.ttf
[ -r "$bold" ] || { echo "missing $bold: apt-get install fonts-dejavu-core" >&2; exit 1; }
command -v convert >/dev/null || { echo "convert not found: apt-get install imagemagick" >&2; exit 1; }

bg='#2d2d2d'
footer='#222222'
amber='#e2b639'
text='#cccccc'

# Same bytes on every run (no timestamps) and always RGBA, 8 bits per channel.
save() {
    convert "$1" -strip -define png:exclude-chunks=date,time,gAMA,cHRM -define png:compression-level=9 \
        -depth 8 "PNG32:$out/$2"
    rm -f "$1"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The goggles mark, drawn in a 200x100 box; the bridge between the lenses is the V.
goggles() { # fill lens [outline]
    printf '%s\n' \
        "fill $1 stroke ${3:-none} stroke-width 1.5" \
        "path 'M 34,14 L 166,14 Q 192,14 192,40 L 192,62 Q 192,86 168,86 L 126,86 Q 116,86 111,80 L 100,70 L 89,80 Q 84,86 74,86 L 32,86 Q 8,86 8,62 L 8,40 Q 8,14 34,14 Z'" \
        "fill $2 stroke none" \
        "path 'M 36,27 L 78,27 L 94,63 L 36,63 Q 22,63 22,52 L 22,40 Q 22,27 36,27 Z'" \
        "path 'M 164,27 L 122,27 L 106,63 L 164,63 Q 178,63 178,52 L 178,40 Q 178,27 164,27 Z'" \
        "path 'M 90,27 L 110,27 L 100,50 Z'"
}

# Light reflections on the lenses, same box.
glints() {
    printf '%s\n' "fill #ffffff$1 stroke none" \
        "path 'M 42,32 L 62,32 L 50,50 L 30,50 Z'" "path 'M 142,32 L 162,32 L 150,50 L 130,50 Z'"
}

# Places the 200x100 mark at x,y with scale s.
mark_at() { # x y s fill lens [outline]
    printf 'push graphic-context\ntranslate %s,%s\nscale %s,%s\n' "$1" "$2" "$3" "$3"
    goggles "$4" "$5" "${6:-none}"
    printf 'pop graphic-context\n'
}

# render SCALE SUFFIX: every image at SCALE times its size, saved as name$SUFFIX.png. Drawings are
# made in 1x coordinates inside a scaled context, so both sizes show the same picture.
render() {
k=$1
sfx=$2
# Multiplies each argument by the scale.
px() { local out=() v; for v in "$@"; do out+=("$((v * k))"); done; echo "${out[*]}"; }
size() { echo "$(( $1 * k ))x$(( $2 * k ))"; }
at() { echo "+$(( $1 * k ))+$(( $2 * k ))"; }
scaled() { printf 'push graphic-context\nscale %s,%s\n%s\npop graphic-context\n' "$k" "$k" "$1"; }

# --- Vormix.png: window icon ---
convert -size "$(size 200 100)" xc:none -draw "$(scaled "$(goggles "$amber" "$footer"; glints 22)")" "$tmp/a.png"
save "$tmp/a.png" "Vormix$sfx.png"

# --- Header.png: banner across the window ---
# Left: title and tagline; right: the mark outlined in amber above a perspective floor grid that
# fades out to the left.
{
    printf '%s\n' "fill none stroke #444444 stroke-width 1"
    # Rays from a vanishing point at 410,80, drawn from the horizon (y 100) down.
    for x in 170 230 290 350 410 470 530 590 650; do
        printf 'line %s,100 %s,148\n' "$(( 410 + (x - 410) * 20 / 68 ))" "$x"
    done
    for y in 100 106 115 128 146; do printf 'line 200,%s 492,%s\n' "$y" "$y"; done
} >"$tmp/grid.mvg"
{
    mark_at 334 30 0.76 '#383838' '#242424' "$amber"
    printf '%s\n' "fill $amber stroke none" "rectangle 24,104 84,107"
} >"$tmp/h.mvg"
convert -size "$(size 492 148)" "gradient:#343434-$bg" \
    \( -size "$(size 492 148)" xc:none -draw "$(scaled "$(cat "$tmp/grid.mvg")")" \
       \( -size "$(size 492 148)" -define gradient:direction=east gradient:none-white \) -compose DstIn -composite \) \
    -compose Over -composite \
    -draw "$(scaled "$(cat "$tmp/h.mvg")")" \
    -font "$bold" -pointsize "$(px 28)" -fill "$text" -annotate "$(at 24 62)" 'Vormix VR Viewer' \
    -font "$sans" -pointsize "$(px 13)" -fill "$amber" -annotate "$(at 25 88)" 'Virtual reality viewer for your headset' \
    "$tmp/a.png"
save "$tmp/a.png" "Header$sfx.png"

# Small icons are drawn at four times their size and reduced, for clean edges.

# --- YouTube.png: generic "play video" icon ---
convert -size 172x144 xc:none \
    -draw "fill $amber stroke none circle 86,72 86,8" \
    -draw "fill #1e1e1e stroke none circle 86,72 86,18" \
    -draw "fill $amber stroke none polygon 70,44 70,100 116,72" \
    -resize "$(size 43 36)" "$tmp/a.png"
save "$tmp/a.png" "YouTube$sfx.png"

# --- PDF.png: document with a folded corner and a PDF label ---
convert -size 172x144 xc:none \
    -draw "fill #e6e6e6 stroke none path 'M 44,4 L 104,4 L 136,36 L 136,140 L 44,140 Z'" \
    -draw "fill #a9a9a9 stroke none path 'M 104,4 L 104,36 L 136,36 Z'" \
    -draw "fill none stroke #9a9a9a stroke-width 5 line 58,28 92,28 line 58,44 92,44 line 58,60 120,60 line 58,126 120,126" \
    -draw "fill $amber stroke none roundrectangle 24,74 128,114 6,6" \
    -font "$bold" -pointsize 36 -fill '#222222' -gravity center -annotate -10+22 'PDF' -gravity NorthWest \
    -resize "$(size 43 36)" "$tmp/a.png"
save "$tmp/a.png" "PDF$sfx.png"

# A headset seen from the front: the mark with a head strap behind it, at x,y, scale s.
headset_at() { # x y s
    w=$(awk "BEGIN{print 200*$3}")
    h=$(awk "BEGIN{print 100*$3}")
    cx=$(awk "BEGIN{print $1+$w/2}")
    cy=$(awk "BEGIN{print $2+$h*0.42}")
    rx=$(awk "BEGIN{print $w*0.47}")
    ry=$(awk "BEGIN{print $h*0.55}")
    sw=$(awk "BEGIN{print 12*$3}")
    printf 'fill none stroke #4a4a4a stroke-width %s\nellipse %s,%s %s,%s 180,360\n' "$sw" "$cx" "$cy" "$rx" "$ry"
    mark_at "$1" "$2" "$3" "$amber" "$footer"
    printf 'push graphic-context\ntranslate %s,%s\nscale %s,%s\n' "$1" "$2" "$3" "$3"
    glints 1e
    printf 'pop graphic-context\n'
}

# --- Installing.png: the headset receiving the package, with progress ---
{
    printf '%s\n' "fill $footer stroke none" "rectangle 0,466 653,536"
    # Package falling into the headset.
    printf '%s\n' "fill none stroke $amber stroke-width 6 stroke-linecap round stroke-linejoin round" \
        "line 326,86 326,146" "polyline 302,124 326,148 350,124" \
        "fill #3a3a3a stroke #555555 stroke-width 2" "roundrectangle 296,30 356,74 6,6" \
        "fill $amber stroke none" "rectangle 318,30 334,74"
    headset_at 166 186 1.6
    # Progress bar at two thirds.
    printf '%s\n' "fill #1e1e1e stroke #3c3c3c stroke-width 1" "roundrectangle 96,384 557,404 10,10" \
        "fill $amber stroke none" "roundrectangle 98,386 404,402 8,8"
} >"$tmp/i.mvg"
convert -size "$(size 653 536)" "radial-gradient:#383838-$bg" \
    -draw "$(scaled "$(cat "$tmp/i.mvg")")" \
    -font "$bold" -pointsize "$(px 26)" -fill "$text" -gravity North -annotate "$(at 0 340)" 'Installing…' \
    -font "$sans" -pointsize "$(px 15)" -fill "$text" -annotate "$(at 0 418)" 'Copying Vormix VR Viewer to the headset' \
    -font "$sans" -pointsize "$(px 14)" -fill '#999999' -annotate "$(at 0 490)" 'Keep the headset connected and awake until this finishes.' \
    "$tmp/a.png"
save "$tmp/a.png" "Installing$sfx.png"

# --- Main.png: overview of the set-up, computer to headset over USB, and the three steps ---
{
    printf '%s\n' "fill $footer stroke none" "rectangle 0,466 653,536"
    # Computer: screen with a miniature of the installer window, and its base.
    printf '%s\n' "fill #1e1e1e stroke #777777 stroke-width 4" "roundrectangle 44,70 264,206 8,8" \
        "fill $bg stroke none" "rectangle 60,86 248,190" \
        "fill #3a3a3a" "rectangle 60,86 248,118" \
        "fill $text" "rectangle 70,97 150,103" \
        "fill $amber" "rectangle 70,108 100,111" \
        "fill #555555" "rectangle 70,128 238,132" "rectangle 70,138 200,142" \
        "fill $amber" "roundrectangle 70,156 140,176 4,4" "roundrectangle 150,156 220,176 4,4" \
        "fill $footer" "rectangle 60,182 248,190" \
        "fill #5a5a5a stroke #777777 stroke-width 2" "path 'M 30,214 L 278,214 L 290,228 L 18,228 Z'" \
        "fill #777777 stroke none" "rectangle 44,206 264,214"
    # USB cable from the computer's side to the headset; retraced, as this ImageMagick closes open
    # stroked paths.
    printf '%s\n' "fill none stroke $amber stroke-width 5 stroke-linecap round" \
        "path 'M 296,200 C 350,200 350,262 396,262 C 430,262 441,246 441,226 C 441,246 430,262 396,262 C 350,262 350,200 296,200'" \
        "fill #8a8a8a stroke none" "roundrectangle 280,192 298,208 2,2" "roundrectangle 434,206 448,226 2,2"
    headset_at 394 110 1.15
    # Numbered step markers.
    for n in 0 1 2; do
        y=$(( 300 + n * 50 ))
        printf 'fill %s stroke none\ncircle 76,%s 76,%s\n' "$amber" "$(( y + 16 ))" "$(( y + 1 ))"
    done
} >"$tmp/m.mvg"
convert -size "$(size 653 536)" "radial-gradient:#383838-$bg" \
    -draw "$(scaled "$(cat "$tmp/m.mvg")")" \
    -font "$bold" -pointsize "$(px 24)" -fill "$text" -annotate "$(at 44 46)" 'Get Vormix VR Viewer on your headset' \
    -font "$bold" -pointsize "$(px 16)" -fill '#222222' -annotate "$(at 71 322)" '1' -annotate "$(at 71 372)" '2' -annotate "$(at 71 422)" '3' \
    -font "$sans" -pointsize "$(px 16)" -fill "$text" \
    -annotate "$(at 104 322)" 'Connect the headset to this computer with a USB cable.' \
    -annotate "$(at 104 372)" 'Put the headset on and allow USB debugging.' \
    -annotate "$(at 104 422)" 'Press Install and wait until it reports success.' \
    -font "$sans" -pointsize "$(px 14)" -fill '#999999' -gravity North \
    -annotate "$(at 0 490)" 'Then start Vormix VR Viewer from the headset’s app library.' \
    "$tmp/a.png"
save "$tmp/a.png" "Main$sfx.png"
}

render 1 ''
render 2 '@2x'
