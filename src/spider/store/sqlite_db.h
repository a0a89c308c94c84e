// A thin typed layer over SQLite's C API: a connection and its prepared statements as
// move-only owners, every failure returned as a value carrying SQLite's message (code
// apperr::kFileAccess; a caller re-codes it for its task and keeps the detail). Values
// reach SQL only as bound parameters; the SQL texts themselves are fixed by the caller.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "apperr/error.h"

namespace spider::sql {

// One prepared statement. Parameters are numbered from 1, result columns from 0.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& o) noexcept : st_(std::exchange(o.st_, nullptr)) {}
  Statement& operator=(Statement&& o) noexcept {
    std::swap(st_, o.st_);
    return *this;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(st_); }

  // Whether the statement is prepared.
  explicit operator bool() const { return st_ != nullptr; }

  // Binds one value to parameter `index`; the text is copied by SQLite. Text that is not
  // valid UTF-8 (raw header bytes) is bound with each invalid piece as U+FFFD, so every
  // TEXT value reads back in any SQLite client.
  void Bind(int index, std::int64_t v) { sqlite3_bind_int64(st_, index, v); }
  void Bind(int index, int v) { sqlite3_bind_int64(st_, index, v); }
  void Bind(int index, bool v) { sqlite3_bind_int64(st_, index, v ? 1 : 0); }
  void Bind(int index, std::string_view v);
  void Bind(int index, const std::string& v) { Bind(index, std::string_view(v)); }
  void Bind(int index, const char* v) { Bind(index, std::string_view(v)); }
  // Binds NULL when `v` holds no value.
  void Bind(int index, std::optional<std::int64_t> v) {
    if (v) {
      Bind(index, *v);
    } else {
      sqlite3_bind_null(st_, index);
    }
  }

  // Binds the values to parameters 1, 2, ... in order.
  template <typename... Args>
  void BindAll(const Args&... args) {
    int i = 0;
    (Bind(++i, args), ...);
  }

  // Runs one step: true when a row is ready to read, false when the statement is done.
  [[nodiscard]] std::expected<bool, apperr::Error> Step();

  // Binds `args`, runs the statement to its end and resets it for the next use.
  template <typename... Args>
  [[nodiscard]] std::expected<void, apperr::Error> Run(const Args&... args) {
    if constexpr (sizeof...(args) > 0) BindAll(args...);
    std::expected<bool, apperr::Error> done;
    do {
      done = Step();
    } while (done && *done);
    Reset();
    if (!done) return std::unexpected(done.error());
    return {};
  }

  // Makes the statement ready to run again; the bound values stay.
  void Reset() { sqlite3_reset(st_); }

  // Column values of the current row; NULL reads as 0 or the empty text.
  std::int64_t Int(int col) const { return sqlite3_column_int64(st_, col); }
  std::string Text(int col) const;

 private:
  friend class Database;
  explicit Statement(sqlite3_stmt* st) : st_(st) {}
  sqlite3_stmt* st_ = nullptr;
};

// How Database::Open opens a file.
enum class Access {
  kCreate,    // read and write, created when missing
  kReadOnly,  // read only; the file must exist
};

// One connection to a database file, used by one thread at a time (SQLite's own
// locking of the connection is off; separate connections may run in parallel).
class Database {
 public:
  Database() = default;
  Database(Database&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Database& operator=(Database&& o) noexcept {
    std::swap(db_, o.db_);
    return *this;
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database() { sqlite3_close_v2(db_); }

  // Opens `path` (any characters; SQLite takes UTF-8 and uses the wide calls on
  // Windows). Fails when the file cannot be opened or created, or is not a database.
  [[nodiscard]] static std::expected<Database, apperr::Error> Open(
      const std::filesystem::path& path, Access access);

  // Runs fixed SQL text, possibly several statements; never text built from input.
  [[nodiscard]] std::expected<void, apperr::Error> Exec(const char* sql);

  // Prepares one statement of fixed SQL text with "?" parameters.
  [[nodiscard]] std::expected<Statement, apperr::Error> Prepare(std::string_view sql);

  // Lets SQL on this connection call `name(x)` on an integer x, answered by `fn`, until
  // RemoveFunction(name). Statements only: the schema (views, triggers, indexes) cannot
  // call it, so a file cannot make it run.
  [[nodiscard]] std::expected<void, apperr::Error> DefineFunction(
      const char* name, std::function<std::int64_t(std::int64_t)> fn);
  void RemoveFunction(const char* name);

  // The rowid of the last row inserted on this connection.
  std::int64_t LastInsertID() const { return sqlite3_last_insert_rowid(db_); }
  // The rows the last INSERT, UPDATE or DELETE changed.
  std::int64_t Changes() const { return sqlite3_changes64(db_); }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  // SQLite's message of the failed call, with the operation that failed in front.
  apperr::Error error(std::string_view what) const;
  sqlite3* db_ = nullptr;
};

}  // namespace spider::sql
