#!/usr/bin/env bash
# Checks the programs against DOSBox itself. One dosbox.conf mounts a host
# directory as C:, a hard-disk image as D: and a second directory as E:.
# The converter, run from a directory that is neither drive, writes
# C:\_DAT\DOSMGR.DAT with the icons of D:\ICONS as that file maps them; then
# DOSBox, started headless with the same file, copies the data file and an
# icon to E:. Its copies must be the bytes that the converter wrote, the
# icon that mtools reads from the image and the icon that the data file holds.
# Exits 77, which CTest reports as skipped, where dosbox or the FAT tools
# are not installed.
#   dosbox_test.sh KVA2ZEB ZEBDUMP EXAMPLES_DIR
set -euo pipefail
kva2zeb=$1
zebdump=$2
examples=$3
export PATH="$PATH:/sbin:/usr/sbin"

for tool in dosbox timeout sfdisk mkfs.fat mmd mcopy; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (the test runs Debian's dosbox" \
         "on an image made with fdisk, dosfstools and mtools)"
    exit 77
  fi
done
# A drive that a variable names would win over the configuration file.
while read -r variable; do
  unset "$variable"
done < <(compgen -e | grep '^KVA2ZEB_' || true)

fail() {
  echo "$*" >&2
  exit 1
}

# Runs a command quietly; shows what it said when it fails.
quietly() {
  local output
  output=$("$@" 2>&1) || fail "failed: $*"$'\n'"$output"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
home=$tmp/home
drive_c="$home/dos c"
image=$home/icons.img
copies=$home/copies
elsewhere=$tmp/elsewhere
conf=$tmp/dosbox.conf
mkdir -p "$drive_c/_DAT" "$copies" "$elsewhere"
cp "$examples/_dat/dosapp.lst" "$drive_c/_DAT/DOSAPP.LST"

# Debian's dosbox 0.74 mounts a hard-disk image only through a partition
# table, with the geometry given as 512-byte sectors, 63 a track, 16 heads
# and a number of cylinders, and reads no FAT32. Eight cylinders are 8064
# sectors; the partition starts on the second track, as DOS put it, and its
# 8001 sectors of one per cluster are 7906 clusters, a FAT16 volume.
cylinders=8
truncate -s $((cylinders * 16 * 63 * 512)) "$image"
quietly sfdisk -q "$image" <<<$'label: dos\nstart=63, type=4'
quietly mkfs.fat -F 16 -s 1 -g 16/63 -h 63 --offset 63 "$image"
volume="$image@@$((63 * 512))"
export MTOOLS_SKIP_CHECK=1
quietly mmd -i "$volume" ::ICONS
# The example icons keep their host spellings as long names (calc.icn),
# which DOSBox does not read: both find them by their short names.
quietly mcopy -i "$volume" "$examples"/ICONS/* ::ICONS/
cp "$image" "$tmp/image-before"

# Written as a user's file reads: other sections, comments, a quoted path
# with a blank, ~ for the home directory, @, letters in either case and with
# a colon, and lines that no drive comes from.
cat >"$conf" <<EOF
[sdl]
fullscreen=false

[dosbox]
memsize=16

[mixer]
nosound=true

[autoexec]
# The menu's disk, its icons, and a directory to copy to.
mount c "$drive_c"
@imgmount D ~/icons.img -t hdd -fs fat -size 512,63,16,$cylinders
MOUNT E: ~/copies
c:
copy C:\\_DAT\\DOSMGR.DAT E:\\
copy D:\\ICONS\\CALC.ICN E:\\
exit
EOF

# The programs learn the drives from the same file as DOSBox.
drives=(--dosbox-conf "$conf")

cd "$elsewhere"
status=0
HOME=$home "$kva2zeb" "${drives[@]}" 'D:\ICONS' \
  >/dev/null 2>"$tmp/kva2zeb.err" || status=$?
((status == 0)) ||
  fail "kva2zeb exited with $status:"$'\n'"$(cat "$tmp/kva2zeb.err")"
data_files=$(LC_ALL=C ls "$drive_c/_DAT")
[[ $data_files == $'DOSAPP.LST\ndosmgr.dat' ]] ||
  fail "C:\\_DAT holds: $data_files; expected DOSAPP.LST and dosmgr.dat"
data=$drive_c/_DAT/dosmgr.dat
cmp "$tmp/image-before" "$image" || fail "kva2zeb changed the image of D:"
[[ -z $(ls -A "$elsewhere") ]] ||
  fail "kva2zeb wrote into the current directory: $(ls -A "$elsewhere")"

status=0
HOME=$home "$zebdump" "${drives[@]}" >/dev/null 2>"$tmp/zebdump.err" ||
  status=$?
((status == 0)) ||
  fail "zebdump exited with $status:"$'\n'"$(cat "$tmp/zebdump.err")"
HOME=$home "$zebdump" "${drives[@]}" --list |
  cmp - "$drive_c/_DAT/DOSAPP.LST" ||
  fail "zebdump --list does not give back C:\\_DAT\\DOSAPP.LST"

# SDL's dummy drivers need no display and no sound device; with its own
# HOME, dosbox neither reads nor writes the user's files. The file's last
# line ends it; the timeout ends one that hangs.
status=0
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$home \
  timeout -k 5 60 dosbox -conf "$conf" </dev/null >"$tmp/dosbox.log" 2>&1 ||
  status=$?
log=$'\n'$(cat "$tmp/dosbox.log")
if ((status == 124 || status == 137)); then
  fail "dosbox did not end within 60 seconds; it said:$log"
elif ((status != 0)); then
  fail "dosbox failed to start (exit $status); it said:$log"
fi

# Sets copy to the file that dosbox copied to E: from the DOS path given,
# in any case: DOS spells it in capitals.
find_copy() {
  local name=${1##*\\} listing
  copy=$(find "$copies" -maxdepth 1 -iname "$name")
  if [[ -z $copy ]]; then
    listing=$(ls -A "$copies" | tr '\n' ' ')
    fail "dosbox did not copy $1 to E:, which holds ${listing:-nothing};" \
      "dosbox said:$log"
  fi
}
find_copy 'C:\_DAT\DOSMGR.DAT'
copied_data=$copy
find_copy 'D:\ICONS\CALC.ICN'
copied_icon=$copy

cmp "$copied_data" "$data" ||
  fail "C:\\_DAT\\DOSMGR.DAT in DOSBox is not the file that kva2zeb wrote"
quietly mcopy -n -i "$volume" ::ICONS/CALC.ICN "$tmp/icon-from-mtools"
cmp "$copied_icon" "$tmp/icon-from-mtools" ||
  fail "D:\\ICONS\\CALC.ICN in DOSBox is not the file that mtools reads"
quietly "$zebdump" --icons "$tmp/icons-from-data" "$data"
cmp "$copied_icon" "$tmp/icons-from-data/CALC.icn" ||
  fail "the data file's icon for CALC.COM is not D:\\ICONS\\CALC.ICN in DOSBox"
