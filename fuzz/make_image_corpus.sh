#!/usr/bin/env bash
# Makes the seeds of image_fuzzer in fuzz/corpus/image_fuzzer/: small FAT12
# and FAT32 volumes and an MBR disk with a logical FAT partition, the FAT12
# ones with a directory, a file of a few clusters, a long name and a deleted
# file, a dynamic VHD and a VDI of the FAT12 volume in blocks of 4 KiB,
# qcow2 images of it in clusters of 512 bytes (versions 3 and 2, and one
# compressed), the first sector of each image kind that is refused, and
# a monolithicSparse and a streamOptimized VMDK of the FAT12 volume.
# Needs mkfs.fat, mtools, sfdisk and qemu-img; run it again when the
# reader learns a new structure.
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

rm -f fat12.img fat32.img mbr_logical.img dynamic.vhd dynamic.vdi \
  sparse.vmdk stream.vmdk fat12.qcow2 fat12_v2.qcow2 fat12_compressed.qcow2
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

qemu-img convert -f raw -O qcow2 -o cluster_size=512 fat12.img fat12.qcow2
qemu-img convert -f raw -O qcow2 -o cluster_size=512,compat=0.10 fat12.img \
  fat12_v2.qcow2
qemu-img convert -f raw -O qcow2 -c -o cluster_size=512 fat12.img \
  fat12_compressed.qcow2

printf 'QFI\373\0\0\0\3' >qcow2_header
printf 'conectix\0\0\0\2\0\1\0\0' >vhd_footer_at_start
printf '# Disk DescriptorFile\nversion=1\n' >vmdk_descriptor
truncate -s 512 qcow2_header vhd_footer_at_start vmdk_descriptor

# n as a big-endian integer of the given bytes.
be() {  # n bytes
  local i
  for ((i = $2 - 1; i >= 0; i--)); do
    printf "\\$(printf %03o $((($1 >> (8 * i)) & 255)))"
  done
}
# A VHD structure of the given size from the fields on stdin, its checksum
# (the ones' complement of its byte sum) put at offset checksum_at.
with_checksum() {  # size checksum_at
  local part sum
  part=$(mktemp -p "$work")
  cat >"$part"
  truncate -s "$1" "$part"
  sum=$(od -An -v -tu1 "$part" | awk '{for (i = 1; i <= NF; i++) s += $i}
                                     END {print s}')
  head -c "$2" "$part"
  be $((~sum & 0xFFFFFFFF)) 4
  tail -c +$(($2 + 5)) "$part"
}

# The dynamic VHD: footer copy, header, table, the blocks that hold more
# than zeros (bitmap sector all marked, then data), and the footer.
block=4096
disk=$(stat -c %s fat12.img)
blocks=$(((disk + block - 1) / block))
{
  printf 'conectix'; be 2 4; be 0x10000 4; be 512 8; be 0 4; printf 'kvaz'
  be 0x10000 4; printf 'Wi2k'; be "$disk" 8; be "$disk" 8
  be $(((disk / 512 / 72) << 16 | 4 << 8 | 18)) 4; be 3 4
} | with_checksum 512 64 >"$work/footer"
{
  printf 'cxsparse'; be -1 8; be 1536 8; be 0x10000 4; be "$blocks" 4
  be "$block" 4
} | with_checksum 1024 36 >"$work/header"
: >"$work/table"
: >"$work/blocks"
next=4  # sectors: footer copy, header, table
for ((i = 0; i < blocks; i++)); do
  dd status=none bs="$block" skip="$i" count=1 if=fat12.img of="$work/data"
  if cmp -s -n "$block" "$work/data" /dev/zero; then
    be 0xFFFFFFFF 4 >>"$work/table"
  else
    be "$next" 4 >>"$work/table"
    { printf '\377'; head -c 511 /dev/zero; cat "$work/data"; } >>"$work/blocks"
    next=$((next + 1 + block / 512))
  fi
done
truncate -s 512 "$work/table"
cat "$work/footer" "$work/header" "$work/table" "$work/blocks" \
  "$work/footer" >dynamic.vhd

# n as a little-endian integer of the given bytes.
le() {  # n bytes
  local i
  for ((i = 0; i < $2; i++)); do
    printf "\\$(printf %03o $((($1 >> (8 * i)) & 255)))"
  done
}

# The VDI (version 1.1, normal): the text, the header in its first sector,
# the block map in the second, and the blocks that hold more than zeros,
# in the order of the disk.
: >"$work/map"
: >"$work/blocks"
count=0
for ((i = 0; i < blocks; i++)); do
  dd status=none bs="$block" skip="$i" count=1 if=fat12.img of="$work/data"
  if cmp -s -n "$block" "$work/data" /dev/zero; then
    le 0xFFFFFFFF 4 >>"$work/map"
  else
    le "$count" 4 >>"$work/map"
    cat "$work/data" >>"$work/blocks"
    count=$((count + 1))
  fi
done
truncate -s 512 "$work/map"
{
  printf "<<< kva2zeb VDI seed >>>\n"; head -c 39 /dev/zero
  le 0xbeda107f 4; le 0x10001 4; le 0x180 4; le 1 4; le 0 4
  head -c 256 /dev/zero
  le 512 4; le 1024 4; le 0 4; le 0 4; le 0 4; le 512 4; le 0 4
  le "$disk" 8; le "$block" 4; le 0 4; le "$blocks" 4; le "$count" 4
} >"$work/vdi_header"
truncate -s 512 "$work/vdi_header"
cat "$work/vdi_header" "$work/map" "$work/blocks" >dynamic.vdi

# Their headers, descriptors, both grain directories and tables, and one
# grain, compressed in the stream.
qemu-img convert -f raw -O vmdk fat12.img sparse.vmdk
qemu-img convert -f raw -O vmdk -o subformat=streamOptimized fat12.img \
  stream.vmdk
