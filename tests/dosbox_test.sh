#!/usr/bin/env bash
# Checks the programs against DOSBox itself. One dosbox.conf mounts a host
# directory as C:, a hard-disk image as D: and a second directory as E:.
# The converter, run from a directory that is neither drive, writes
# C:\_DAT\DOSMGR.DAT with the icons of D:\ICONS as that file maps them; then
# DOSBox, started headless with the same file, copies the data file and an
# icon to E:. Its copies must be the bytes that the converter wrote, the
# icon that mtools reads from the image and the icon that the data file holds.
# Then, for a table of files that each hold one kind of line that DOSBox
# refuses or runs in a way of its own, DOSBox and the programs must say the
# same C: and D:: DOSBox copies each drive's marker icon to a directory,
# and the converter puts it in a data file, where zebdump finds it.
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

# The table: a name, the marker that C: and D: hold in DOSBox ("none" where
# the drive is not there), and the [autoexec] lines, separated by ";", with
# @ for the directory that holds the candidates: the directories c1, c2, d1
# and d2, the floppy images f2.img and sub/f1.img, the hard-disk image
# hd.img, and the file afile. c1 and f2.img hold the batch file DRIVES.BAT,
# which mounts D: as its argument says, and c1 TAKE.BAT, which mounts D:
# @/d2, copies the markers itself to Y: and ends DOSBox; c2 holds f1's
# image again as Disks/Icons.Img; sm.img is a small image with a partition
# table, and cd/CD.CUE a cue sheet that names its cd.bin as CD.BIN. Lines
# that begin with # come first in their file; {out} is where DOSBox copies
# to. A "+" separates the files of a case that dosbox -conf takes one after
# the other. A fifth field gives C: and D: for the programs where they
# differ from DOSBox 0.74 on purpose: images that only later DOSBoxes
# mount, which kva2zeb then warns of, where no line of 0.74 takes their
# letter or the file names a later DOSBox.
cases=(
  "refused_line_takes_no_letter|c1|d2|mount c @/c1;mount d @/missing;imgmount d @/f2.img -fs none;imgmount d @/f2.img -t iso;mount d @/d2"
  "mount_of_a_file_imgmount_of_a_directory|c2|f2|mount c @/afile;imgmount c @/c1;mount c @/c2;imgmount d @/d1;imgmount d @/f2.img -t floppy"
  "option_values_are_case_sensitive|c1|f2|imgmount c @/f2.img -t FLOPPY;mount c @/c1 -T dir;mount d @/d1 -t CDROM;imgmount d @/f2.img -t floppy -FS fat"
  "options_before_the_letter_or_path|c2|d1|mount c -label X @/c1;mount -label X c @/c1;mount c @/c2 -label;mount d -u;mount d @/d1 -t"
  "unknown_sections_go_on|c1|d1|mount c @/c1;[notes];[ide, primary];[ autoexec ];mount d @/d1;[dos];mount d @/d2"
  "mount_programs_by_other_names|c2|f2|z:\\mount.com c @/c2;call IMGMOUNT.COM d @/f2.img -t floppy"
  "extra_words_on_imgmount|hd|d1|imgmount c @/f2.img -t floppy -ro;imgmount c @/hd.img -size 512, 63, 16, $cylinders;imgmount c @/f2.img @/sub/f1.img -t floppy;imgmount c @/hd.img -size 512,63,16,$cylinders;mount d @/d1"
  "image_by_dos_path|f1|f2|mount e @;e:;cd sub;imgmount c f1.img -t floppy;imgmount d e:\\f2.img -t floppy"
  "cdrom_letters_next_to_each_other|c1|d2|mount c @/c1;mount f @/d1 -t cdrom;mount d @/d1 -t cdrom;mount d @/d2"
  "files_run_one_after_the_other|c1|d2|mount c @/c1+mount c @/c2;mount d @/d2"
  "images_that_dosbox_074_cannot_mount|none|none|imgmount c @/f2.img;imgmount d @/hd.img -t floppy|f2 hd"
  "goto_menu_as_gog_writes_it|c1|d2|mount c @/c1;goto Menu;mount d @/d1;:menu;if errorlevel 1 goto setup;goto game;:setup;mount d @/d1;:game;mount d @/d2"
  "variables_that_set_gives|c2|d1|set GAMEDIR=@;mount c %gamedir%/c2;set D=%GameDir%/d1;mount d %D%;mount d %NOTSET%@/d2"
  "call_of_a_batch_file_that_mounts|c1|d1|mount c @/c1;call c:\\drives.bat @/d1;mount d @/d2"
  "batch_file_run_without_call|c1|d2|mount c @/c1;mount y {out};c:;take;mount d @/d1"
  "batch_file_on_an_image|c1|d1|mount c @/c1;imgmount e @/f2.img -t floppy;call e:\\\\drives @/d1;mount d @/d2"
  "dos_path_in_any_case|c2|f1|mount c @/c2;imgmount d c:\\disks\\icons.img -t floppy"
  "floppy_directory_current_drive_and_cd_from_the_root|f1|d1|mount d @/d1 -t floppy;mount e @;e:;b:;cd c1;cd \\sub;imgmount c f1.img -t floppy"
)

candidates=$tmp/candidates
mkdir -p "$candidates/sub"
# The list names one program, MARK.COM, whose icon is MARK.ICN.
printf 'Marker,0,0,1,C:\\MARK.COM\r\n' >"$tmp/list"
marker() { printf '%-200s' "$1" >"$tmp/marker-$1"; }
for dir in c1 c2 d1 d2; do
  mkdir -p "$candidates/$dir/_DAT"
  cp "$tmp/list" "$candidates/$dir/_DAT/DOSAPP.LST"
  marker "$dir"
  cp "$tmp/marker-$dir" "$candidates/$dir/MARK.ICN"
done
echo "no directory" >"$candidates/afile"
for name in f1 f2 hd sm; do
  if [[ $name == hd ]]; then
    cp "$tmp/image-before" "$candidates/hd.img"
    target="$candidates/hd.img@@$((63 * 512))"
  elif [[ $name == sm ]]; then
    # Two cylinders with a partition table: 0.74 takes an image this small
    # for a floppy, whose first sector is no boot sector.
    truncate -s $((2 * 16 * 63 * 512)) "$candidates/sm.img"
    quietly sfdisk -q "$candidates/sm.img" <<<$'label: dos\nstart=63, type=1'
    quietly mkfs.fat -F 12 -g 16/63 -h 63 --offset 63 "$candidates/sm.img"
    target="$candidates/sm.img@@$((63 * 512))"
  else
    quietly mkfs.fat -C "$candidates/$name.img" 1440
    target=$candidates/$name.img
  fi
  marker "$name"
  quietly mmd -i "$target" ::_DAT
  quietly mcopy -i "$target" "$tmp/list" ::_DAT/DOSAPP.LST
  quietly mcopy -i "$target" "$tmp/marker-$name" ::MARK.ICN
done
# Found only through the DOS path E:\SUB.
mv "$candidates/f1.img" "$candidates/sub/f1.img"
mkdir -p "$candidates/c2/Disks"
cp "$candidates/sub/f1.img" "$candidates/c2/Disks/Icons.Img"
printf 'mount d %%1\r\n' >"$candidates/c1/DRIVES.BAT"
quietly mcopy -i "$candidates/f2.img" "$candidates/c1/DRIVES.BAT" ::DRIVES.BAT
# A CD image of an empty ISO 9660 volume, as far as DOSBox reads one: the
# primary volume descriptor, whose root directory is in sector 18, the
# descriptors' end, and the root; its cue sheet names it in capitals.
mkdir -p "$candidates/cd"
iso=$candidates/cd/cd.bin
put() { printf "$2" | dd of="$iso" bs=1 seek="$1" conv=notrunc status=none; }
root='\042\0\022\0\0\0\0\0\0\022\0\010\0\0\0\0\010\0\0\0\0\0\0\0\0\002\0\0\001\0\0\001\001'
truncate -s $((24 * 2048)) "$iso"
put 32768 '\001CD001\001'
put $((32768 + 80)) '\030\0\0\0\0\0\0\030'
put $((32768 + 120)) '\001\0\0\001\001\0\0\001\0\010\010\0'
put $((32768 + 156)) "$root\\0"
put $((32768 + 881)) '\001'
put 34816 '\377CD001\001'
put 36864 "$root\\0$root\\001"
printf 'FILE "CD.BIN" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n' \
  >"$candidates/cd/CD.CUE"
printf 'mount d %s/d2\r\ncopy c:\\mark.icn y:\\c.icn\r\ncopy d:\\mark.icn y:\\d.icn\r\nexit\r\n' \
  "$candidates" >"$candidates/c1/TAKE.BAT"

# The marker in a file, or "none".
marker_of() {
  if [[ -f $1 ]]; then
    head -c 200 "$1" | sed 's/ *$//'
  else
    echo none
  fi
}

# Writes case number i's files, and starts dosbox on them in the background.
start_dosbox() {
  local i=$1 name lines part n=0 args=()
  IFS='|' read -r name _ _ lines <<<"${cases[$i]}"
  mkdir -p "$tmp/case$i/out"
  IFS='+' read -ra parts <<<"$lines"
  for part in "${parts[@]}"; do
    n=$((n + 1))
    part=${part//@/$candidates}
    {
      # A file's first lines that are comments come before its [autoexec].
      while [[ $part == \#* ]]; do
        echo "${part%%;*}"
        part=${part#*;}
      done
      echo "[autoexec]"
      tr ';' '\n' <<<"${part//\{out\}/$tmp/case$i/out}"
    } >"$tmp/case$i/$n.conf"
    args+=(-conf "$tmp/case$i/$n.conf")
  done
  # The last file copies what DOSBox has as C: and D:, whatever section the
  # lines before leave it in.
  printf '[autoexec]\nmount y "%s"\ncopy c:\\mark.icn y:\\c.icn\ncopy d:\\mark.icn y:\\d.icn\nexit\n' \
    "$tmp/case$i/out" >>"$tmp/case$i/$n.conf"
  (
    cd "$elsewhere"
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$home \
      timeout -k 5 60 dosbox "${args[@]}" </dev/null \
      >"$tmp/case$i/dosbox.log" 2>&1
    echo $? >"$tmp/case$i/dosbox.status"
  ) &
}

# DOSBox only reads the candidates, so all of them run at once, and before
# the converter writes its data files into them.
for i in "${!cases[@]}"; do start_dosbox "$i"; done
wait

# What the programs take drive X: to be: the converter, with icons from X:\,
# writes MARK.ICN into a data file on C: (for D:, on a C: of its own, so
# that D: shows even where the files mount no C:), and zebdump takes it out.
program_marker() {
  local i=$1 drive=$2 icons=$tmp/case$i/icons-$2 file options=()
  for file in "$tmp/case$i"/*.conf; do options+=(--dosbox-conf "$file"); done
  local scratch=$tmp/case$i/scratch
  mkdir -p "$scratch/_DAT"
  cp "$tmp/list" "$scratch/_DAT/DOSAPP.LST"
  (
    cd "$elsewhere"
    data=
    if [[ $drive == D ]]; then
      export KVA2ZEB_DRIVE_C=$scratch
      data=$scratch/_DAT/dosmgr.dat
    fi
    HOME=$home "$kva2zeb" "${options[@]}" "$drive:\\" \
      >/dev/null 2>"$tmp/case$i/kva2zeb-$drive.err" || exit 0
    if [[ -n $data ]]; then
      "$zebdump" --icons "$icons" "$data" >/dev/null 2>&1 || exit 0
    else
      HOME=$home "$zebdump" "${options[@]}" --icons "$icons" \
        >/dev/null 2>&1 || exit 0
    fi
  )
  marker_of "$icons/MARK.icn"
}

for i in "${!cases[@]}"; do
  IFS='|' read -r name want_c want_d _ differ <<<"${cases[$i]}"
  status=$(cat "$tmp/case$i/dosbox.status")
  ((status == 0)) ||
    fail "$name: dosbox exited with $status:"$'\n'"$(cat "$tmp/case$i/dosbox.log")"
  out=$tmp/case$i/out
  dosbox_c=$(marker_of "$(find "$out" -maxdepth 1 -iname c.icn)")
  dosbox_d=$(marker_of "$(find "$out" -maxdepth 1 -iname d.icn)")
  [[ $dosbox_c == "$want_c" && $dosbox_d == "$want_d" ]] ||
    fail "$name: DOSBox has C: $dosbox_c and D: $dosbox_d;" \
      "the case expects C: $want_c and D: $want_d"
  ours_c=$(program_marker "$i" C)
  ours_d=$(program_marker "$i" D)
  read -r want_c want_d <<<"${differ:-$dosbox_c $dosbox_d}"
  [[ $ours_c == "$want_c" && $ours_d == "$want_d" ]] ||
    fail "$name: DOSBox has C: $dosbox_c and D: $dosbox_d, the programs" \
      "C: $ours_c and D: $ours_d; kva2zeb said:"$'\n'"$(cat "$tmp/case$i"/kva2zeb-*.err)"
  if [[ -n $differ ]] &&
    ! grep -q 'DOSBox 0.74 cannot mount this image' "$tmp/case$i/kva2zeb-C.err"; then
    fail "$name: kva2zeb does not warn that DOSBox 0.74 cannot mount the" \
      "images; it said:"$'\n'"$(cat "$tmp/case$i/kva2zeb-C.err")"
  fi
done
