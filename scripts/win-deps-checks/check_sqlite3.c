// SQLite writes and reads a WAL database whose name is outside the code page.
#include <sqlite3.h>
#include <stdio.h>

int main(void) {
  sqlite3* db = NULL;
  sqlite3_stmt* st = NULL;
  int ok = sqlite3_threadsafe() == 1 &&
           sqlite3_open_v2("check-\xc3\xa9\xe6\x97\xa5.sqlite", &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL) == SQLITE_OK &&
           sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(42);",
                        NULL, NULL, NULL) == SQLITE_OK &&
           sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &st, NULL) == SQLITE_OK &&
           sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 42;
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (!ok) {
    fprintf(stderr, "check failed: sqlite3 write and read\n");
    return 1;
  }
  printf("sqlite %s\n", sqlite3_libversion());
  return 0;
}
