// The workbook library writes a file whose name is outside the code page.
#include <stdio.h>
#include <xlsxwriter.h>

int main(void) {
  lxw_workbook* wb = workbook_new("check-\xc3\xa9\xe6\x97\xa5.xlsx");
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet");
  worksheet_write_string(ws, 0, 0, "=1+1", NULL);
  worksheet_write_number(ws, 0, 1, 42, NULL);
  lxw_error err = workbook_close(wb);
  if (err != LXW_NO_ERROR) {
    fprintf(stderr, "check failed: workbook_close: %s\n", lxw_strerror(err));
    return 1;
  }
  printf("libxlsxwriter %s\n", LXW_VERSION);
  return 0;
}
