#include "core/files/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "support/temp_dir.hpp"

namespace tallyjot {
namespace {

namespace fs = std::filesystem;

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(CreateFileWhole, CreatesAPrivateFileOnceAndLeavesAnExistingOneAlone) {
  testing::TempDir temp;
  const fs::path path = temp.path() / "master.key";
  const std::string first(32, '\x01');
  auto created = create_file_whole(path, first);
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(*created);
  auto again = create_file_whole(path, std::string(32, '\x02'));
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(*again);
  EXPECT_EQ(read_file(path).value(), first);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);  // the temporary is gone
  EXPECT_EQ(entries(temp.path()), (std::set<std::string>{"master.key"}));
  // A folder that is not there: an error, nothing made.
  auto failed = create_file_whole(temp.path() / "none" / "master.key", first);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory");
}

}  // namespace
}  // namespace tallyjot
