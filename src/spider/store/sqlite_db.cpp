#include "spider/store/sqlite_db.h"

#include "apperr/codes.h"
#include "spider/base/platform.h"
#include "spider/base/utf8.h"

namespace spider::sql {

std::expected<bool, apperr::Error> Statement::Step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(
      apperr::Error{std::string(apperr::kFileAccess),
                    "step: " + std::string(sqlite3_errmsg(sqlite3_db_handle(st_)))});
}

void Statement::Bind(int index, std::string_view v) {
  if (validUTF8Prefix(v) == v.size()) {
    sqlite3_bind_text64(st_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return;
  }
  const std::string valid = toValidUTF8(v);
  sqlite3_bind_text64(st_, index, valid.data(), valid.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

std::string Statement::Text(int col) const {
  const unsigned char* p = sqlite3_column_text(st_, col);
  if (p == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(st_, col)));
}

std::expected<Database, apperr::Error> Database::Open(const std::filesystem::path& path,
                                                      Access access) {
  // SQLite keeps memory statistics behind a process-wide mutex that every allocation
  // takes; nothing here reads them. The setting must come before SQLite's first use.
  [[maybe_unused]] static const int statisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  int flags =
      access == Access::kCreate ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(PathToUTF8(path).c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Database out(db);
  if (rc != SQLITE_OK) return std::unexpected(out.error("open " + PathToUTF8(path)));
  sqlite3_extended_result_codes(db, 1);
  // A schema query proves the file is a database before anyone relies on it.
  if (auto ok = out.Exec("SELECT count(*) FROM sqlite_schema"); !ok)
    return std::unexpected(ok.error());
  return out;
}

std::expected<void, apperr::Error> Database::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(error("exec"));
  return {};
}

std::expected<Statement, apperr::Error> Database::Prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
    return std::unexpected(error("prepare"));
  return Statement(st);
}

namespace {

using intFunction = std::function<std::int64_t(std::int64_t)>;

void callIntFunction(sqlite3_context* ctx, int, sqlite3_value** args) {
  const auto& fn = *static_cast<const intFunction*>(sqlite3_user_data(ctx));
  sqlite3_result_int64(ctx, fn(sqlite3_value_int64(args[0])));
}

}  // namespace

std::expected<void, apperr::Error> Database::DefineFunction(const char* name, intFunction fn) {
  auto* owned = new intFunction(std::move(fn));
  // SQLite owns `owned` from here on, also when the call fails.
  if (sqlite3_create_function_v2(db_, name, 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, owned,
                                 callIntFunction, nullptr, nullptr,
                                 [](void* p) { delete static_cast<intFunction*>(p); }) != SQLITE_OK)
    return std::unexpected(error("define function"));
  return {};
}

void Database::RemoveFunction(const char* name) {
  sqlite3_create_function_v2(db_, name, 1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                             nullptr);
}

apperr::Error Database::error(std::string_view what) const {
  std::string msg = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
  return {std::string(apperr::kFileAccess), std::string(what) + ": " + msg};
}

}  // namespace spider::sql
