/*
 * Turns the host's partial reads and writes into whole ones, paces a writer that waits for an
 * image, and words the messages for images that cannot be had. The base class loops over the
 * read_some and write_some that each platform supplies, and keeps the image's size in step with
 * what was written. LockWait is driven by the opener: it tries, calls again() when another program
 * is in the way, and tries once more until again() returns false, then takes its error from
 * given_up(). The message functions share small helpers that list the holders and pick a next
 * step, with a general wording where no holder is known.
 */
#include "platform/host_image_file.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "host/hint.h"
#include "platform/host_files.h"

namespace kva2zeb {

HostImageFileBase::HostImageFileBase(std::string path, std::uint64_t size,
                                     bool writable)
    : path_(std::move(path)), size_(size), writable_(writable) {}

std::string HostImageFileBase::error_at(const std::string& action,
                                        std::uint64_t offset,
                                        const std::string& reason) const {
  return cannot(action, path_ + " at " + std::to_string(offset), reason);
}

// Asks for the remainder after each partial read: if 512 bytes are wanted and 200 arrive, the next
// call reads 312 at offset + 200. A size of 0 succeeds without a call to the host. Errors name the
// offset of the whole request, not of the piece that failed.
bool HostImageFileBase::read_at(std::uint64_t offset, void* buffer,
                                std::size_t size, std::string* err) {
  auto* out = static_cast<char*>(buffer);
  for (std::size_t done = 0; done < size;) {
    std::size_t got = 0;
    std::string reason;
    if (!read_some(offset + done, out + done, size - done, &got, &reason)) {
      *err = error_at("read", offset, reason);
      return false;
    }
    // Without this check a read past the end would loop forever, as done would no longer grow.
    if (got == 0) {
      *err = error_at("read", offset, "the image ends there");
      return false;
    }
    done += got;
  }
  return true;
}

// Needs no check for a put of 0, since write_some must write at least one byte or fail; an
// implementation that broke this would make the loop endless.
bool HostImageFileBase::write_at(std::uint64_t offset, const void* data,
                                 std::size_t size, std::string* err) {
  const auto* in = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    std::size_t put = 0;
    std::string reason;
    if (!write_some(offset + done, in + done, size - done, &put, &reason)) {
      *err = error_at("write", offset, reason);
      return false;
    }
    done += put;
  }
  // Only a write that ends past the known size moves it: with 4096 bytes, 3 at 4000 leave it
  // alone, while 3 at 4095 make it 4098.
  size_ = std::max(size_, offset + size);
  return true;
}

bool HostImageFileBase::sync(std::string* err) {
  std::string reason;
  if (flush(&reason)) return true;
  *err = cannot("flush", path_, reason);
  return false;
}

namespace {

// The next step for an image that n other programs hold, 0 where they are
// not known.
std::string let_go_step(std::size_t n) {
  // The parentheses close round the whole choice, so that the ending is added to either wording.
  return std::string(n == 0 ? "close the emulator, or let the other run end"
                            : one_or_many(n,
                                          "close it, or shut the emulated "
                                          "machine down",
                                          "close them, or shut the emulated "
                                          "machines down")) +
         ", and run again";
}

// The next step for an image that n other programs use as they please, 0
// where they are not known: they may be doing a job that must not be cut
// short.
std::string finish_step(std::size_t n) {
  return std::string(n == 0 ? "close the program that uses it, or let it "
                              "finish"
                            : one_or_many(n, "close it, or let it finish",
                                          "close them, or let them finish")) +
         ", and run again";
}

// "86Box (pid 4711), PCem (pid 4712)".
std::string holder_names(const std::vector<ImageHolder>& holders) {
  std::string names;
  for (const ImageHolder& holder : holders) {
    if (!names.empty()) names += ", ";
    names += holder.program + " (pid " + std::to_string(holder.pid) + ")";
  }
  return names;
}

// "locked <how> by another program: NAMES", and the step that lets it
// finish.
std::string locked_as(const std::string& path, const std::string& how,
                      const std::vector<ImageHolder>& holders) {
  // Without holders the colon goes too, and finish_step gets 0, which selects its general wording.
  return with_hint(
      cannot("write", path,
             "locked " + how + " by another program" +
                 (holders.empty() ? "" : ": " + holder_names(holders))),
      finish_step(holders.size()));
}

// How often a waiting writer looks again whether others let go.
constexpr std::chrono::milliseconds kPollInterval{5};

}  // namespace

std::string held_by_another_program(const std::string& path) {
  return with_hint(cannot("write", path,
                          "locked by another program (another kva2zeb, or an "
                          "emulator that has the image open)"),
                   let_go_step(0));
}

std::string held_by(const std::string& path,
                    const std::vector<ImageHolder>& holders) {
  // Keeps the message from ending in a colon with no name after it.
  if (holders.empty()) return held_by_another_program(path);
  return with_hint(
      cannot("write", path,
             "locked by another program: " + holder_names(holders)),
      let_go_step(holders.size()));
}

std::string waiting_for(const std::string& path,
                        const std::vector<ImageHolder>& holders,
                        std::chrono::milliseconds wait) {
  // The cast drops fractions, so a wait of 1500 ms is announced as 1 second.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return path + " is locked by another program" +
         (holders.empty() ? std::string() : ": " + holder_names(holders)) +
         "; waiting up to " + std::to_string(seconds) +
         one_or_many(static_cast<std::size_t>(seconds), " second", " seconds") +
         " for it to let go";
}

// The wait runs from construction, not from the first again(), so an opener that passes one
// LockWait through several steps spends a single allowance on them all.
LockWait::LockWait(std::string path, std::chrono::milliseconds wait,
                   LockWaitNotice notice,
                   std::function<std::vector<ImageHolder>()> holders)
    : path_(std::move(path)),
      start_(std::chrono::steady_clock::now()),
      wait_(wait),
      notice_(std::move(notice)),
      holders_(std::move(holders)) {}

// Meant to be called after a failed try. A wait of 0 returns false at once, without sleeping. The
// end of the wait is checked before the notice, so a wait no longer than kImageLockNotice ends
// without one.
bool LockWait::again() {
  const auto waited_for = std::chrono::steady_clock::now() - start_;
  if (waited_for >= wait_) return false;
  if (!noticed_ && notice_ && waited_for >= kImageLockNotice) {
    noticed_ = true;
    notice_(waiting_for(path_, holders_(), wait_));
  }
  // Set only when a sleep follows; the POSIX opener reads it to tell whether its earlier finding,
  // that no one wrote the image, may be out of date.
  waited_ = true;
  std::this_thread::sleep_for(kPollInterval);
  return true;
}

// Looks the holders up afresh, so the names can differ from those in the notice.
std::string LockWait::given_up() const { return held_by(path_, holders_()); }

std::string locked_for_writing(const std::string& path,
                               const std::vector<ImageHolder>& holders) {
  return locked_as(path, "for writing", holders);
}

std::string locked_against_writers(const std::string& path,
                                   const std::vector<ImageHolder>& holders) {
  return locked_as(path, "against writers", holders);
}

std::string read_only_for_this_user(const std::string& path) {
  return cannot("write", path, "the image is read-only for this user");
}

std::string on_read_only_file_system(const std::string& path) {
  return cannot("write", path, "the image is on a read-only file system");
}

std::string held_open_by(const std::string& path, const std::string& how,
                         const std::vector<ImageHolder>& holders) {
  // Expects at least one holder, as the text has no form without names; the POSIX opener calls it
  // only with a list that is not empty.
  const std::size_t n = holders.size();
  const std::string names = holder_names(holders);
  return with_hint(
      cannot(
          "write", path,
          "it is " + how +
              one_or_many(n, " in another program: ", " in other programs: ") +
              names),
      let_go_step(n));
}

// The host's images are the same files on every host; only how they are
// opened differs.
std::unique_ptr<ImageFile> HostDiskImages::open_image(const std::string& path,
                                                      bool for_writing,
                                                      std::string* err) {
  // A lock_wait_notice that was not set is an empty function, which LockWait tests for before
  // calling it.
  return open_host_image(path, for_writing, err, kImageLockWait,
                         lock_wait_notice);
}

Clock HostDiskImages::clock() const { return system_clock_now; }

}  // namespace kva2zeb
