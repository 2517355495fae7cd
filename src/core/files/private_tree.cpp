#include "core/files/private_tree.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// A folder 0700, a file 0600; what a link points to is left alone.
void make_own_only(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    const mode_t wanted = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 07777) != wanted) (void)::fchmod(fd, wanted);
  }
  ::close(fd);
}
#endif

}  // namespace

void make_private_tree(const fs::path& folder) {
#ifndef _WIN32
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) return;
  make_own_only(folder);
  // The iterator does not follow links to folders.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    const fs::file_type type = it->symlink_status(ignored).type();
    if (type == fs::file_type::regular || type == fs::file_type::directory) {
      make_own_only(it->path());
    }
  }
#else
  (void)folder;
#endif
}

std::error_code create_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!ec) make_private_tree(folder);
  return ec;
}

}  // namespace tallyjot
