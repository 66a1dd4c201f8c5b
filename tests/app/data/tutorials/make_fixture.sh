#!/usr/bin/env bash
# Makes the tutorial fixture of the app tests: NewFunctions.wmv, a 2-second 160 x 120 WMV2 video
# in an ASF file without audio (20 frames at 10 per second of the SMPTE colour bars), and its
# chapter file NewFunctions.txt in Windows-1251. Needs gstreamer1.0-tools and gstreamer1.0-libav
# (scripts/setup-deps.sh installs both). The made files are committed; run this only to remake them.
set -euo pipefail
cd "$(dirname "$0")"
# The encoder shifts its timestamps into a segment of its own; single-segment puts them back at 0,
# or the muxer writes an index for a thousand hours.
gst-launch-1.0 -q videotestsrc num-buffers=20 pattern=smpte \
    ! video/x-raw,width=160,height=120,framerate=10/1 ! videoconvert \
    ! avenc_wmv2 ! identity single-segment=true ! avmux_asf ! filesink location=NewFunctions.wmv
printf '0;%s\r\n0,5;"%s"\r\n1.5;%s\r\n' "Начало" "Окна; меню" "Конец	видео" | iconv -f UTF-8 -t CP1251 >NewFunctions.txt
