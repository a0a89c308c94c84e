// audit.xlsx opened by headless LibreOffice: every sheet converted back to CSV holds the
// cells of its CSV file, texts a spreadsheet would coerce come back unchanged, and the
// workbook's XML holds no formula.
#include <gtest/gtest.h>

#include "program.h"
#include "report_fixture.h"
#include "spider/report/csv_safe.h"
#include "spider/report/report_data.h"
#include "support/csv_rows.h"
#include "support/temp_dir.h"

namespace viewers {
namespace {

namespace fs = std::filesystem;
using table = testsupport::CSVRows;
using testsupport::ParseCSV;

// Cells as a workbook holds them: without the CSV file's formula guard, control
// characters other than tab as U+FFFD.
table asWorkbookCells(table t) {
  for (auto& row : t) {
    for (std::string& cell : row) {
      if (cell.starts_with('\'') && spider::GuardFormula(cell.substr(1)) == cell) cell.erase(0, 1);
      std::string out;
      for (char c : cell) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
      }
      cell = out;
    }
  }
  return t;
}

class WorkbookInOffice : public ::testing::Test {
 protected:
  void SetUp() override {
    soffice_ = FindProgram("soffice");
    if (!soffice_) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    unzip_ = FindProgram("unzip");
  }

  // Converts every sheet of `book` to CSV in `out`; returns the files by sheet name.
  std::map<std::string, fs::path> sheetsAsCSV(const fs::path& book, const fs::path& out) {
    fs::create_directories(out);
    const std::string profile = "file://" + (tmp_.path() / "lo-profile").string();
    const int rc = RunProgram(
        {soffice_->string(), "--headless", "--norestore", "-env:UserInstallation=" + profile,
         "--convert-to",
         // comma, double quote, UTF-8, from line 1, standard columns, default language,
         // quoted fields not as text, special numbers kept, raw values not as shown,
         // no formulas, no space trimming, every sheet (one file each)
         "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
         "--outdir", out.string(), book.string()},
        tmp_.path() / "soffice.out", tmp_.path() / "soffice.err", std::chrono::seconds(600));
    EXPECT_EQ(rc, 0) << ReadAll(tmp_.path() / "soffice.err");
    std::map<std::string, fs::path> sheets;
    const std::string stem = book.stem().string() + "-";
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().stem().string();
      if (name.starts_with(stem)) sheets[name.substr(stem.size())] = e.path();
    }
    return sheets;
  }

  // The XML of the sheets `part` names, all of them by default.
  std::string sheetXML(const fs::path& book, const std::string& part = "xl/worksheets/*.xml") {
    const fs::path out = tmp_.path() / "xml.txt";
    EXPECT_EQ(RunProgram({unzip_->string(), "-p", book.string(), part}, out,
                         tmp_.path() / "unzip.err", std::chrono::seconds(120)),
              0);
    return ReadAll(out);
  }

  testsupport::TempDir tmp_{"viewer-office"};
  std::optional<fs::path> soffice_, unzip_;
};

TEST_F(WorkbookInOffice, SheetsHoldTheCSVCellsAsTypedCells) {
  struct Case {
    const char* name;
    std::size_t pages;
  } cases[] = {{"empty", 0}, {"generated", 20000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tmp_.path() / c.name;
    const auto run = WriteRunFolder(dir, c.pages);
    const auto sheets = sheetsAsCSV(dir / "audit.xlsx", dir / "converted");
    const std::pair<const char*, const char*> pairs[] = {
        {"All pages", "site_audit_all.csv"},
        {"Broken links", "broken_links_4xx_5xx.csv"},
        {"Redirect chains", "redirect_chains.csv"},
    };
    for (auto [sheet, csv] : pairs) {
      SCOPED_TRACE(sheet);
      ASSERT_TRUE(sheets.contains(sheet));
      const table got = ParseCSV(ReadAll(sheets.at(sheet)));
      const table want = asWorkbookCells(ParseCSV(ReadAll(dir / csv)));
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t r = 0; r < want.size(); ++r)
        ASSERT_EQ(got[r], want[r]) << "row " << r;
    }

    // The issue sheet counts each type's pages, the most frequent first.
    ASSERT_TRUE(sheets.contains("Issues by type"));
    const table issues = ParseCSV(ReadAll(sheets.at("Issues by type")));
    const auto groups = spider::GroupIssues(run);
    ASSERT_EQ(issues.size(), groups.size() + 1);
    EXPECT_EQ(issues[0], (std::vector<std::string>{"Issue Type", "Pages", "Share of Pages (%)"}));
    for (std::size_t i = 0; i < groups.size(); ++i) {
      EXPECT_EQ(issues[i + 1][0], groups[i].Type);
      EXPECT_EQ(issues[i + 1][1], std::to_string(groups[i].Pages.size()));
    }

    if (!unzip_) continue;
    const std::string xml = sheetXML(dir / "audit.xlsx");
    EXPECT_EQ(xml.find("<f>"), std::string::npos);
    EXPECT_EQ(xml.find("<f "), std::string::npos);
    EXPECT_NE(xml.find("<pane ySplit=\"1\""), std::string::npos);
    EXPECT_NE(xml.find("<autoFilter ref=\"A1:"), std::string::npos);
  }
}

TEST_F(WorkbookInOffice, CoercibleTextsComeBackUnchanged) {
  const fs::path dir = tmp_.path() / "coercion";
  WriteRunFolder(dir, 200);
  const auto sheets = sheetsAsCSV(dir / "audit.xlsx", dir / "converted");
  ASSERT_TRUE(sheets.contains("All pages"));
  const table got = ParseCSV(ReadAll(sheets.at("All pages")));
  const std::size_t titleCol = 11, h1Col = 17;
  ASSERT_EQ(got[0][titleCol], "Title");
  ASSERT_EQ(got[0][h1Col], "H1");
  // A text cell is never a formula: formula-like texts, and the plain look-alikes of
  // numbers, dates and booleans, come back as they were, without the CSV file's guard.
  for (std::size_t i = 0; i < HostileTitles().size(); ++i) {
    const std::string& title = HostileTitles()[i];
    EXPECT_EQ(got[i + 1][titleCol], title) << title;
    EXPECT_EQ(got[i + 1][h1Col], title) << title;
  }
  if (!unzip_) return;
  const std::string xml = sheetXML(dir / "audit.xlsx");
  for (std::string_view text : {"00123", "1e5", "3/4", "TRUE"})
    EXPECT_NE(xml.find("<is><t>" + std::string(text) + "</t></is>"), std::string::npos) << text;
}

TEST_F(WorkbookInOffice, CharactersXMLForbidsBecomeReplacementCharacters) {
  const fs::path dir = tmp_.path() / "xml-chars";
  std::vector<spider::PageResult> run = testsupport::GeneratedRun(30);
  // U+FFFE, U+FFFF and a C0 control in a title; the rows after it must still be read.
  run[1].Title =
      "a\xEF\xBF\xBE"
      "b\xEF\xBF\xBF"
      "c\x01"
      "d";
  run[2].Title = "ok \xEF\xBF\xBD \xF0\x9F\x98\x80";
  fs::create_directories(dir);
  ASSERT_TRUE(spider::WriteExports(dir, run, spider::ComputeSummary(run, 1)));
  ASSERT_TRUE(spider::WriteReportWorkbook(dir, run));
  const auto sheets = sheetsAsCSV(dir / "audit.xlsx", dir / "converted");
  ASSERT_TRUE(sheets.contains("All pages"));
  const table got = ParseCSV(ReadAll(sheets.at("All pages")));
  ASSERT_EQ(got.size(), run.size() + 1);
  const std::size_t titleCol = 11;
  // The C0 control is dropped with the other controls of a text cell.
  EXPECT_EQ(got[2][titleCol],
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "cd");
  EXPECT_EQ(got[3][titleCol], run[2].Title);
  EXPECT_EQ(got[4][0], run[3].InputURL);
  if (!unzip_) return;
  const std::string xml = sheetXML(dir / "audit.xlsx");
  EXPECT_EQ(xml.find("\xEF\xBF\xBE"), std::string::npos);
  EXPECT_EQ(xml.find("\xEF\xBF\xBF"), std::string::npos);
}

// The zero-based column of a cell reference such as "AB12".
std::size_t columnOf(std::string_view ref) {
  std::size_t col = 0;
  for (char c : ref) {
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<std::size_t>(c - 'A' + 1);
  }
  return col - 1;
}

TEST_F(WorkbookInOffice, NumberColumnsHoldNumberCellsAndTextColumnsText) {
  if (!unzip_) GTEST_SKIP() << "unzip is not installed";
  const fs::path dir = tmp_.path() / "kinds";
  WriteRunFolder(dir, 300);
  const std::pair<const char*, const spider::ReportTable*> sheets[] = {
      {"xl/worksheets/sheet1.xml", &spider::AuditTable()},
      {"xl/worksheets/sheet2.xml", &spider::BrokenTable()},
      {"xl/worksheets/sheet3.xml", &spider::RedirectsTable()},
  };
  for (auto [part, table] : sheets) {
    SCOPED_TRACE(part);
    const std::string xml = sheetXML(dir / "audit.xlsx", part);
    std::size_t numbers = 0, texts = 0;
    for (std::size_t at = xml.find("<c r=\""); at != std::string::npos;
         at = xml.find("<c r=\"", at + 1)) {
      const std::size_t refStart = at + 6;
      const std::string ref = xml.substr(refStart, xml.find('"', refStart) - refStart);
      if (ref.substr(ref.find_first_of("0123456789")) == "1") continue;  // the header row
      const std::size_t col = columnOf(ref);
      ASSERT_LT(col, table->Columns.size()) << ref;
      const std::string tag = xml.substr(at, xml.find('>', at) - at);
      const bool text = tag.find(" t=\"inlineStr\"") != std::string::npos;
      if (table->Columns[col].Kind == spider::ColumnKind::kText) {
        EXPECT_TRUE(text) << ref << " of " << table->Columns[col].Title;
      } else if (text) {
        // A number column keeps a cell that is no number, "N/A", as text.
        EXPECT_NE(xml.find("<is><t>N/A</t></is>", at), std::string::npos) << ref;
        EXPECT_EQ(xml.find("<is><t>N/A</t></is>", at), xml.find("<is>", at)) << ref;
      }
      ++(text ? texts : numbers);
    }
    EXPECT_GT(numbers, 0u);
    EXPECT_GT(texts, 0u);
  }
}

}  // namespace
}  // namespace viewers
