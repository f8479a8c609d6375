// Changing an archive reached through a symbolic link or one of several hard
// links: the change reaches the one real file, which keeps its names, owner,
// group and mode, including when a removal near the front would rewrite it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "archive_fixture.h"
#include "frame/qm_exception.h"
#include "operations/archive_ops.h"

namespace {

using namespace archivetest;
using namespace qm::ops;
namespace fs = std::filesystem;

enum class Via { Name, Symlink, HardLink };
enum class Change { Remove, Add, Replace };

struct LinkCase {
  Via via;
  Change change;
};

const char* ViaName(Via via) {
  switch (via) {
    case Via::Name: return "Name";
    case Via::Symlink: return "Symlink";
    case Via::HardLink: return "HardLink";
  }
  return "";
}

const char* ChangeName(Change change) {
  switch (change) {
    case Change::Remove: return "Remove";
    case Change::Add: return "Add";
    case Change::Replace: return "Replace";
  }
  return "";
}

void PrintTo(const LinkCase& c, std::ostream* out) { *out << ChangeName(c.change) << "Through" << ViaName(c.via); }

// An owner and group the archive is given when the test may hand it to them,
// so a new file made by this user would show.
constexpr uid_t kOwner = 4321;
constexpr gid_t kGroup = 8765;

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

class ArchiveLinkTest : public ArchiveTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  template <typename Request>
  void Key(Request& request, const std::string& archive) {
    request.archive = archive;
    request.key.bytes.Assign(kPassword);
  }
};

TEST_P(ArchiveLinkTest, TheChangeReachesTheRealFileWhichKeepsItsNamesOwnerAndMode) {
  const LinkCase& c = GetParam();
  // A small first entry before a longer one: removing it rewrites the
  // archive beside itself where nothing prevents that.
  const std::string real = MakeArchive("real.qma", {{"a", "first"}, {"b", std::string(200, 'b')}});
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  const bool owned = ::chown(real.c_str(), kOwner, kGroup) == 0;
  std::string via = real;
  if (c.via == Via::Symlink) fs::create_symlink("real.qma", via = m_dir.File("link.qma"));
  if (c.via == Via::HardLink) fs::create_hard_link(real, via = m_dir.File("other.qma"));
  const struct stat before = StatusOf(real);

  ArchiveOutcome outcome;
  std::map<std::string, std::string> expected;
  switch (c.change) {
    case Change::Remove: {
      RemoveRequest request;
      Key(request, via);
      request.names = {"a"};
      outcome = RemoveFromArchive(request);
      expected = {{"b", std::string(200, 'b')}};
      break;
    }
    case Change::Add: {
      AddToArchiveRequest request;
      Key(request, via);
      request.files = {m_dir.Write("new/c", "gamma")};
      outcome = AddToArchive(request);
      expected = {{"a", "first"}, {"b", std::string(200, 'b')}, {"c", "gamma"}};
      break;
    }
    case Change::Replace: {
      ReplaceEntryRequest request;
      Key(request, via);
      request.name = "a";
      request.source = m_dir.Write("edited/a", "edited");
      outcome = ReplaceArchiveEntry(request);
      expected = {{"a", "edited"}, {"b", std::string(200, 'b')}};
      break;
    }
  }
  ASSERT_TRUE(outcome.Ok()) << outcome.Message();

  EXPECT_EQ(Contents(real), expected);
  const struct stat after = StatusOf(real);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  if (owned) {
    EXPECT_EQ(after.st_uid, kOwner);
    EXPECT_EQ(after.st_gid, kGroup);
  }
  if (c.via == Via::Symlink) {
    EXPECT_TRUE(fs::is_symlink(via)) << "the link was replaced by a file";
    EXPECT_EQ(fs::read_symlink(via), "real.qma");
  }
  if (c.via == Via::HardLink) {
    EXPECT_EQ(after.st_ino, before.st_ino) << "the names were parted";
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(StatusOf(via).st_ino, after.st_ino);
  }
  // Nothing of the change is left beside the link or the file.
  for (const auto& entry : fs::directory_iterator(m_dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find("-journal"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveLinkTest,
    ::testing::Values(LinkCase{Via::Name, Change::Remove}, LinkCase{Via::Name, Change::Replace},
                      LinkCase{Via::Symlink, Change::Remove}, LinkCase{Via::Symlink, Change::Add},
                      LinkCase{Via::Symlink, Change::Replace}, LinkCase{Via::HardLink, Change::Remove},
                      LinkCase{Via::HardLink, Change::Add}, LinkCase{Via::HardLink, Change::Replace}),
    [](const ::testing::TestParamInfo<LinkCase>& info) {
      return std::string(ChangeName(info.param.change)) + "Through" + ViaName(info.param.via);
    });

// An archive emptied through a link is deleted itself; the link is the
// user's and stays, leading nowhere.
TEST_F(ArchiveTest, EmptyingAnArchiveThroughALinkDeletesTheArchive) {
  const std::string real = MakeArchive("real.qma", {{"a", "only"}});
  const std::string link = m_dir.File("link.qma");
  fs::create_symlink("real.qma", link);
  RemoveRequest request;
  request.archive = link;
  request.key.bytes.Assign(kPassword);
  request.names = {"a"};
  EXPECT_EQ(RemoveFromArchive(request).code, QM_ARCHIVE_EMPTY);
  EXPECT_FALSE(fs::exists(fs::symlink_status(real)));
  EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
