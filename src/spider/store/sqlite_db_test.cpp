#include "spider/store/sqlite_db.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "apperr/codes.h"
#include "spider/base/platform.h"
#include "support/sqlite_cli.h"
#include "support/temp_dir.h"

namespace spider::sql {
namespace {

namespace fs = std::filesystem;

class SqliteDbTest : public ::testing::Test {
 protected:
  testsupport::TempDir tmp_{"sqlite-db"};
};

// Texts that would change the statement if they were pasted into SQL come back as data,
// byte for byte, and the independent reader sees the same values.
TEST_F(SqliteDbTest, BoundValuesStayDataAndRoundTrip) {
  const fs::path file = tmp_.path() / PathFromUTF8("b\xc3\xa4ume.sqlite");
  auto db = Database::Open(file, Access::kCreate);
  ASSERT_TRUE(db) << db.error().Text();
  ASSERT_TRUE(db->Exec("CREATE TABLE t (n INTEGER, s TEXT)"));
  auto insert = db->Prepare("INSERT INTO t (n, s) VALUES (?, ?)");
  ASSERT_TRUE(insert) << insert.error().Text();
  struct Row {
    std::int64_t n;
    std::string s;
  };
  const Row rows[] = {
      {1, "x'); DROP TABLE t; --"},
      {-9999, "caf\xc3\xa9 \xe6\x97\xa5"},
      {std::int64_t{1} << 40, std::string("nul\0inside", 10)},
      {0, ""},
  };
  for (const Row& r : rows)
    ASSERT_TRUE(insert->Run(r.n, r.s));
  auto select = db->Prepare("SELECT n, s FROM t ORDER BY rowid");
  ASSERT_TRUE(select);
  for (const Row& r : rows) {
    auto more = select->Step();
    ASSERT_TRUE(more && *more);
    EXPECT_EQ(select->Int(0), r.n);
    EXPECT_EQ(select->Text(1), r.s);
  }
  auto end = select->Step();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
  EXPECT_EQ(testsupport::SqliteCli(file, "SELECT count(*), sum(n = -9999) FROM t"), "4|1\n");
}

// A defined function answers statements until it is removed, and the schema cannot call
// it: a view naming it fails when read.
TEST_F(SqliteDbTest, DefinedFunctionServesStatementsOnly) {
  auto db = Database::Open(tmp_.path() / "f.sqlite", Access::kCreate);
  ASSERT_TRUE(db) << db.error().Text();
  ASSERT_TRUE(
      db->Exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3);"
               "CREATE VIEW v AS SELECT doubled(n) AS d FROM t"));
  ASSERT_TRUE(db->DefineFunction("doubled", [](std::int64_t n) { return 2 * n; }));
  auto sum = db->Prepare("SELECT sum(doubled(n)) FROM t");
  ASSERT_TRUE(sum) << sum.error().Text();
  auto row = sum->Step();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ(sum->Int(0), 12);
  sum = Statement();
  auto fromView = db->Prepare("SELECT sum(d) FROM v");
  std::string viewError = fromView ? "" : fromView.error().Detail;
  if (fromView) {
    auto step = fromView->Step();
    if (!step) viewError = step.error().Detail;
  }
  EXPECT_NE(viewError.find("unsafe use of doubled"), std::string::npos) << viewError;
  fromView = Statement();
  db->RemoveFunction("doubled");
  auto gone = db->Prepare("SELECT doubled(1)");
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().Detail.find("no such function: doubled"), std::string::npos)
      << gone.error().Text();
}

TEST_F(SqliteDbTest, FailuresAreValuesWithSQLitesMessage) {
  const fs::path notDb = tmp_.path() / "not-a-database.sqlite";
  std::ofstream(notDb, std::ios::binary) << std::string(4096, 'x');
  struct Case {
    fs::path file;
    Access access;
    std::string wantInError;
  };
  const Case cases[] = {
      {tmp_.path() / "missing.sqlite", Access::kReadOnly, "unable to open"},
      {tmp_.path() / "no-such-folder" / "x.sqlite", Access::kCreate, "unable to open"},
      {notDb, Access::kReadOnly, "not a database"},
  };
  for (const Case& c : cases) {
    auto db = Database::Open(c.file, c.access);
    ASSERT_FALSE(db) << c.file;
    EXPECT_EQ(db.error().Code, apperr::kFileAccess);
    EXPECT_NE(db.error().Detail.find(c.wantInError), std::string::npos) << db.error().Text();
  }

  auto db = Database::Open(tmp_.path() / "ok.sqlite", Access::kCreate);
  ASSERT_TRUE(db);
  auto bad = db->Prepare("SELEKT 1");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Detail.find("syntax error"), std::string::npos) << bad.error().Text();
  ASSERT_TRUE(db->Exec("CREATE TABLE u (k INTEGER PRIMARY KEY)"));
  auto insert = db->Prepare("INSERT INTO u (k) VALUES (?)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->Run(7));
  auto again = insert->Run(7);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().Detail.find("UNIQUE constraint failed"), std::string::npos)
      << again.error().Text();
  // The statement stays usable after a failed run.
  EXPECT_TRUE(insert->Run(8));

  auto readOnly = Database::Open(tmp_.path() / "ok.sqlite", Access::kReadOnly);
  ASSERT_TRUE(readOnly);
  auto write = readOnly->Exec("INSERT INTO u (k) VALUES (9)");
  ASSERT_FALSE(write);
  EXPECT_NE(write.error().Detail.find("readonly"), std::string::npos) << write.error().Text();
}

}  // namespace
}  // namespace spider::sql
