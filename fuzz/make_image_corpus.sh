#!/usr/bin/env bash
# Makes the seeds of image_fuzzer in fuzz/corpus/image_fuzzer/: small FAT12
# and FAT32 volumes and an MBR disk with a logical FAT partition, the FAT12
# ones with a directory, a file of a few clusters, a long name and a deleted
# file, and the first sector of each image kind that is refused. Needs mkfs.fat,
# mtools and sfdisk; run it again when the reader learns a new structure.
set -euo pipefail
cd "$(dirname "$0")/corpus/image_fuzzer"
export MTOOLS_SKIP_CHECK=1 PATH="$PATH:/sbin:/usr/sbin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 700 /dev/zero | tr '\0' 'd' >"$work/DOSMGR.DAT"
echo icon >"$work/Long Icon Name.icn"

fill() {  # image[@@offset]
  mmd -i "$1" ::/_DAT ::/ICONS
  mcopy -i "$1" "$work/DOSMGR.DAT" ::/_DAT/
  mcopy -i "$1" "$work/Long Icon Name.icn" ::/ICONS/
  mcopy -i "$1" "$work/DOSMGR.DAT" ::/ICONS/GONE.ICN
  mdel -i "$1" ::/ICONS/GONE.ICN
}

rm -f fat12.img fat32.img mbr_logical.img
mkfs.fat -F 12 -s 1 -r 16 -f 2 -C fat12.img 36 >/dev/null
fill fat12.img
# mtools takes a FAT32 volume this small for FAT12, so it stays empty.
mkfs.fat -F 32 -s 1 -f 1 -R 8 -C fat32.img 64 >/dev/null 2>&1

truncate -s 128K mbr_logical.img
printf 'label: dos\nstart=4, size=40, type=83\nstart=48, size=200, type=5\nstart=50, size=198, type=1\n' |
  sfdisk -q mbr_logical.img 2>/dev/null
mkfs.fat -F 12 -s 1 -r 16 -C "$work/logical.img" 96 >/dev/null
fill "$work/logical.img"
dd status=none conv=notrunc bs=512 seek=50 if="$work/logical.img" \
  of=mbr_logical.img

printf 'QFI\373\0\0\0\3' >qcow2_header
printf 'conectix\0\0\0\2\0\1\0\0' >vhd_footer_at_start
printf '# Disk DescriptorFile\nversion=1\n' >vmdk_descriptor
truncate -s 512 qcow2_header vhd_footer_at_start vmdk_descriptor
