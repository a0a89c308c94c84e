// The schema of crawl.sqlite and the page columns, in PageResult's field order, that its
// writer binds. docs/crawl-database.md describes the tables for users.
#pragma once

#include <string>

#include "spider/base/types.h"
#include "spider/store/sqlite_db.h"

namespace spider::crawldb {

// The statements that create every table and view, the indexes the writer keeps up to
// date, and set PRAGMA user_version.
extern const char* const kSchema;
// The indexes by text, made when the run ends (a run that never ended has none).
extern const char* const kEndOfRunIndexes;

// The number of page columns; BindPage fills parameters 1 to kPageColumnCount.
inline constexpr int kPageColumnCount = 45;

// "INSERT INTO page (...) VALUES (?, ...)" over the page columns.
std::string InsertPageSQL();
// "UPDATE page SET ... WHERE id = ?N" with the id as parameter kPageColumnCount + 1.
std::string UpdatePageSQL();
// Binds the page columns of `r` to parameters 1 to kPageColumnCount.
void BindPage(sql::Statement& st, const PageResult& r);

}  // namespace spider::crawldb
