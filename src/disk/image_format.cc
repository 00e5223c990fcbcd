/*
 * Checks the magic numbers at the start of the image one format at a time, returns at the first
 * match, and takes the image for raw when none fits.
 */
#include "disk/image_format.h"

#include <cstring>

#include "disk/qcow2_layout.h"
#include "disk/vdi_layout.h"
#include "disk/vhd_layout.h"
#include "disk/vmdk_layout.h"
#include "dos/le_bytes.h"

namespace kva2zeb {

namespace {

// Compares as many bytes as text has before its terminating null, so bytes needs no terminator but
// must be readable for that length.
bool starts_with(const std::uint8_t* bytes, const char* text) {
  return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

ImageFormat vhd_format(const std::uint8_t* footer, bool at_start) {
  ImageFormat format;
  format.kind = ImageFormat::Kind::kVhd;
  format.vhd_type = get_be32(footer + vhd::VHD_DiskType);
  format.footer_at_start = at_start;
  return format;
}

// Leaves vhd_type at 0 and footer_at_start false.
ImageFormat of_kind(ImageFormat::Kind kind) {
  ImageFormat format;
  format.kind = kind;
  return format;
}

}  // namespace

ImageFormat image_format(const std::uint8_t* head, const std::uint8_t* tail) {
  if (starts_with(head + qcow::QCOW_Magic, qcow::kMagic)) {
    return of_kind(ImageFormat::Kind::kQcow2);
  }
  if (get_le32(head + vdi::VDI_Signature) == vdi::kSignature) {
    return of_kind(ImageFormat::Kind::kVdi);
  }
  const std::uint8_t* vmdk = head + vmdk::VMDK_Magic;
  if (starts_with(vmdk, vmdk::kSparseMagic) ||
      starts_with(vmdk, vmdk::kCowdMagic) ||
      starts_with(vmdk, vmdk::kDescriptorStart)) {
    return of_kind(ImageFormat::Kind::kVmdk);
  }
  if (starts_with(head, vhd::kFooterCookie)) return vhd_format(head, true);
  // Reached only when the start matched nothing, so a VHD found here has no footer copy at its
  // start.
  if (tail != nullptr && starts_with(tail, vhd::kFooterCookie)) {
    return vhd_format(tail, false);
  }
  return ImageFormat();
}

}  // namespace kva2zeb
