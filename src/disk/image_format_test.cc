// Which kind an image is by its magic numbers: the start decides before the
// end, so that a dynamic VHD's copy of its footer is never read as a fixed
// VHD's footer, and a disk whose last sector looks like a footer is a VHD.
#include "disk/image_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "disk/qcow2_layout.h"
#include "disk/vdi_layout.h"
#include "disk/vhd_layout.h"
#include "disk/vmdk_layout.h"
#include "dos/le_bytes.h"

namespace kva2zeb {
namespace {

using Kind = ImageFormat::Kind;

std::vector<std::uint8_t> vhd_footer(std::uint32_t type) {
  std::vector<std::uint8_t> footer(vhd::kFooterSize, 0);
  std::memcpy(footer.data(), vhd::kFooterCookie, vhd::kCookieSize);
  put_be32(type, &footer[vhd::VHD_DiskType]);
  return footer;
}

struct FormatCase {
  const char* label;
  std::vector<std::uint8_t> head;
  std::vector<std::uint8_t> tail;  // empty: not given
  Kind kind;
  std::uint32_t vhd_type;
  bool footer_at_start;
};

std::vector<std::uint8_t> starting(const std::string& text) {
  std::vector<std::uint8_t> sector(512, 0);
  std::memcpy(sector.data(), text.data(), text.size());
  return sector;
}

std::vector<std::uint8_t> vdi_head() {
  std::vector<std::uint8_t> sector = starting("<<< Oracle VM VirtualBox >>>");
  put_le32(vdi::kSignature, &sector[vdi::VDI_Signature]);
  return sector;
}

TEST(ImageFormat, TellsTheKindByTheMagicNumbersStartFirst) {
  const std::vector<std::uint8_t> zeros(512, 0);
  const FormatCase cases[] = {
      {"raw", zeros, zeros, Kind::kRaw, 0, false},
      {"qcow2", starting(qcow::kMagic), {}, Kind::kQcow2, 0, false},
      {"vdi", vdi_head(), {}, Kind::kVdi, 0, false},
      {"vmdk_sparse", starting(vmdk::kSparseMagic), {}, Kind::kVmdk, 0, false},
      {"vmdk_descriptor",
       starting(vmdk::kDescriptorStart),
       {},
       Kind::kVmdk,
       0,
       false},
      {"dynamic_vhd", vhd_footer(vhd::kDynamic), vhd_footer(vhd::kDynamic),
       Kind::kVhd, vhd::kDynamic, true},
      {"fixed_vhd", zeros, vhd_footer(vhd::kFixed), Kind::kVhd, vhd::kFixed,
       false},
      {"fixed_vhd_end_not_given", zeros, {}, Kind::kRaw, 0, false},
      {"copy_at_start_before_end", vhd_footer(vhd::kDifferencing),
       vhd_footer(vhd::kFixed), Kind::kVhd, vhd::kDifferencing, true},
      {"qcow2_before_footer_at_end", starting(qcow::kMagic),
       vhd_footer(vhd::kFixed), Kind::kQcow2, 0, false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.label);
    const ImageFormat format =
        image_format(c.head.data(), c.tail.empty() ? nullptr : c.tail.data());
    EXPECT_EQ(format.kind, c.kind);
    EXPECT_EQ(format.vhd_type, c.vhd_type);
    EXPECT_EQ(format.footer_at_start, c.footer_at_start);
  }
}

}  // namespace
}  // namespace kva2zeb
