// The style sheet and script inlined into report.html.
#include "spider/report/html_report.h"

namespace spider {

const std::string_view kReportCSS = R"css(
:root { color-scheme: light dark; --bg: #ffffff; --fg: #1b1f24; --muted: #57606a;
  --card: #f4f6f8; --line: #d0d7de; --accent: #0072B2; --bad: #D55E00; --good: #009E73; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #0f1419; --fg: #e6edf3; --muted: #9ba7b4; --card: #1a222c; --line: #30363d;
    --accent: #56B4E9; --bad: #E69F00; --good: #35c29a; }
}
* { box-sizing: border-box; }
[hidden] { display: none !important; }
body { margin: 0; padding: 24px 32px 48px; background: var(--bg); color: var(--fg);
  font: 14px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "Liberation Sans", Arial, sans-serif; }
h1 { font-size: 24px; margin: 0 0 4px; overflow-wrap: anywhere; }
h2 { font-size: 18px; margin: 32px 0 8px; border-bottom: 1px solid var(--line); padding-bottom: 4px; }
h3 { font-size: 14px; margin: 0 0 6px; }
.meta { color: var(--muted); margin: 0 0 4px; }
.settings { color: var(--muted); margin: 0; font-size: 13px; }
.score { display: flex; align-items: center; gap: 16px; margin: 16px 0; }
.score .big { font-size: 44px; font-weight: 700; }
.score .good { color: var(--good); } .score .bad { color: var(--bad); }
.cards { display: grid; grid-template-columns: repeat(auto-fill, minmax(150px, 1fr)); gap: 8px; }
.card { background: var(--card); border: 1px solid var(--line); border-radius: 6px; padding: 8px 10px; }
.card b { display: block; font-size: 20px; }
.card span { color: var(--muted); font-size: 12px; }
.charts { display: grid; grid-template-columns: repeat(auto-fit, minmax(min(100%, 662px), 1fr));
  gap: 16px; }
figure { margin: 0; background: var(--card); border: 1px solid var(--line); border-radius: 6px;
  padding: 10px; break-inside: avoid; overflow-x: auto; }
/* Drawn at the size of its view box, so its labels keep their font size on any screen. */
svg.chart { width: 640px; height: auto; display: block; }
svg.chart text { fill: var(--fg); font-size: 12px; }
svg.chart text.val { font-weight: 600; }
.controls { display: flex; gap: 8px; align-items: center; margin: 6px 0; flex-wrap: wrap; }
.controls input { padding: 4px 8px; min-width: 260px; background: var(--bg); color: var(--fg);
  border: 1px solid var(--line); border-radius: 4px; }
.count { color: var(--muted); }
table { border-collapse: collapse; width: 100%; font-size: 13px; }
th, td { text-align: left; padding: 4px 6px; border-bottom: 1px solid var(--line); vertical-align: top; }
td { overflow-wrap: anywhere; }
th button { font: inherit; font-weight: 600; color: inherit; background: none; border: 0; padding: 0;
  cursor: pointer; }
th[aria-sort="ascending"] button::after { content: " \25B2"; }
th[aria-sort="descending"] button::after { content: " \25BC"; }
td.num, th.num { text-align: right; white-space: nowrap; }
button.expand { background: none; border: 0; color: var(--accent); padding: 0 2px; cursor: pointer;
  font: inherit; }
button.toggle { background: none; border: 1px solid var(--line); color: inherit; border-radius: 3px;
  width: 22px; height: 20px; padding: 0; cursor: pointer; margin-right: 6px; }
tr.detail td { background: var(--card); }
tr.detail ol, tr.detail ul { margin: 0; padding-left: 22px; }
.pager { display: flex; gap: 8px; align-items: center; margin: 6px 0 0; }
.pager button, .more { background: var(--card); color: inherit; border: 1px solid var(--line);
  border-radius: 4px; padding: 2px 10px; cursor: pointer; }
.note { color: var(--muted); font-style: italic; }
#report-errors { color: var(--bad); border: 1px solid var(--bad); padding: 8px 24px; }
@media (max-width: 700px) {
  body { padding: 16px 12px 32px; }
  table { display: block; overflow-x: auto; }
  .controls input { min-width: 0; }
}
@media print {
  body { background: #fff; color: #000; padding: 0; }
  .controls, .pager, button.toggle, button.expand, .more { display: none; }
  figure, .card { background: #fff; border-color: #999; }
  svg.chart text { fill: #000; }
  section { break-inside: avoid-page; }
  h2 { break-after: avoid; }
}
)css";

const std::string_view kReportJS = R"js(
(function () {
  "use strict";
  var errors = document.getElementById("report-errors");
  function fault(text) {
    var li = document.createElement("li");
    li.textContent = text;
    errors.appendChild(li);
    errors.hidden = false;
  }
  window.addEventListener("error", function (e) { fault("Script error: " + e.message); });
  document.addEventListener("securitypolicyviolation", function (e) {
    fault("Blocked by the page's policy: " + e.violatedDirective + " " + e.blockedURI);
  });

  // A cell shows at most CELL_CHARS characters of its text until it is opened: a page
  // title of a megabyte laid out in a table would hold the browser for a minute.
  var ROWS_PER_PAGE = 100, ITEMS_PER_STEP = 200, CELL_CHARS = 300;
  var data = JSON.parse(document.getElementById("report-data").textContent);
  var pages = data.pages;
  // Columns of a page row.
  var P_URL = 0, P_FINAL = 1, P_STATUS = 2, P_SCORE = 3, P_SEVERITY = 4, P_CATEGORY = 5,
      P_TITLE = 6, P_MS = 7, P_DEPTH = 8, P_ISSUES = 9;

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = String(text);
    return e;
  }
  function pageURL(i) { return pages[i][P_FINAL] || pages[i][P_URL]; }

  // Appends `text` to `cell`, cut after CELL_CHARS characters (never inside a surrogate
  // pair) with a button that shows the rest.
  function appendCellText(cell, text) {
    if (text.length <= CELL_CHARS) {
      cell.appendChild(document.createTextNode(text));
      return;
    }
    var cut = CELL_CHARS;
    if (/[\uD800-\uDBFF]/.test(text.charAt(cut - 1))) cut--;
    var shown = el("span", "", text.slice(0, cut)), open = el("button", "expand", "\u2026");
    open.type = "button";
    open.setAttribute("aria-label", "Show all " + text.length + " characters");
    open.addEventListener("click", function () {
      shown.textContent = text;
      cell.removeChild(open);
    });
    cell.appendChild(shown);
    cell.appendChild(open);
  }

  // A list of many items, shown ITEMS_PER_STEP at a time with a "Show more" button.
  function longList(items, show, ordered) {
    var box = el("div"), list = el(ordered ? "ol" : "ul"), shown = 0;
    var more = el("button", "more");
    more.type = "button";
    function step() {
      var end = Math.min(items.length, shown + ITEMS_PER_STEP);
      for (; shown < end; shown++) list.appendChild(el("li", "", show(items[shown])));
      more.textContent = "Show more (" + (items.length - shown) + " left)";
      more.hidden = shown >= items.length;
    }
    more.addEventListener("click", step);
    step();
    box.appendChild(list);
    box.appendChild(more);
    return box;
  }

  // A paged table over `rows`: a filter box (the shown text of every column, any case),
  // sorting by any column header (number columns by their values), and for rows with
  // details a toggle that opens them below the row.
  function Table(id, columns, rows, detail) {
    var host = document.getElementById(id);
    if (!host) return;
    var controls = el("div", "controls"), filter = el("input"), count = el("span", "count");
    filter.type = "search";
    filter.placeholder = "Filter\u2026";
    filter.setAttribute("aria-label", "Filter rows");
    controls.appendChild(filter);
    controls.appendChild(count);
    var table = el("table"), thead = el("thead"), head = el("tr"), tbody = el("tbody");
    var pager = el("div", "pager"), prev = el("button", "", "Previous"),
        next = el("button", "", "Next"), where = el("span", "count");
    prev.type = next.type = "button";
    pager.appendChild(prev); pager.appendChild(where); pager.appendChild(next);
    var view = rows.map(function (_, i) { return i; }), page = 0, sortCol = -1, sortDir = 1;
    var keys = null;
    columns.forEach(function (c, ci) {
      var th = el("th", c.num ? "num" : ""), b = el("button", "", c.label);
      b.type = "button";
      b.addEventListener("click", function () {
        sortDir = sortCol === ci ? -sortDir : (c.num ? -1 : 1);
        sortCol = ci;
        Array.prototype.forEach.call(head.children, function (h) { h.removeAttribute("aria-sort"); });
        th.setAttribute("aria-sort", sortDir > 0 ? "ascending" : "descending");
        apply();
      });
      th.appendChild(b);
      head.appendChild(th);
    });
    thead.appendChild(head);
    table.appendChild(thead);
    table.appendChild(tbody);
    host.appendChild(controls);
    host.appendChild(table);
    host.appendChild(pager);

    function apply() {
      var q = filter.value.trim().toLowerCase();
      if (q && !keys) {
        keys = rows.map(function (r) {
          return columns.map(function (c) { return String(c.show(r)); }).join("\n").toLowerCase();
        });
      }
      view = [];
      for (var i = 0; i < rows.length; i++) if (!q || keys[i].indexOf(q) >= 0) view.push(i);
      if (sortCol >= 0) {
        var get = columns[sortCol].get;
        view.sort(function (a, b) {
          var x = get(rows[a]), y = get(rows[b]);
          return (x < y ? -1 : x > y ? 1 : a - b) * (x === y ? 1 : sortDir);
        });
      }
      page = 0;
      render();
    }
    function render() {
      var pagesCount = Math.max(1, Math.ceil(view.length / ROWS_PER_PAGE));
      page = Math.min(page, pagesCount - 1);
      tbody.textContent = "";
      var start = page * ROWS_PER_PAGE, end = Math.min(view.length, start + ROWS_PER_PAGE);
      for (var k = start; k < end; k++) tbody.appendChild(rowFor(rows[view[k]]));
      count.textContent = view.length + (view.length === rows.length ? "" : " of " + rows.length) +
          " rows";
      where.textContent = "Page " + (page + 1) + " of " + pagesCount;
      prev.disabled = page === 0;
      next.disabled = page >= pagesCount - 1;
      pager.hidden = pagesCount < 2;
      host.setAttribute("data-rows", String(view.length));
    }
    function rowFor(r) {
      var tr = el("tr");
      columns.forEach(function (c, ci) {
        var td = el("td", c.num ? "num" : "");
        if (ci === 0 && detail) {
          var t = el("button", "toggle", "+");
          t.type = "button";
          t.setAttribute("aria-expanded", "false");
          t.setAttribute("aria-label", "Show details");
          t.addEventListener("click", function () {
            var open = tr.nextSibling && tr.nextSibling.className === "detail";
            if (open) {
              tbody.removeChild(tr.nextSibling);
            } else {
              var d = el("tr", "detail"), cell = el("td");
              cell.colSpan = columns.length;
              cell.appendChild(detail(r));
              d.appendChild(cell);
              tbody.insertBefore(d, tr.nextSibling);
            }
            t.textContent = open ? "+" : "\u2212";
            t.setAttribute("aria-expanded", open ? "false" : "true");
          });
          td.appendChild(t);
        }
        appendCellText(td, String(c.show(r)));
        tr.appendChild(td);
      });
      return tr;
    }
    var timer = 0;
    filter.addEventListener("input", function () {
      clearTimeout(timer);
      timer = setTimeout(apply, 150);
    });
    prev.addEventListener("click", function () { page--; render(); });
    next.addEventListener("click", function () { page++; render(); });
    render();
  }

  // A column: its title, the value it sorts by and, when the cell shows another text
  // than that value, the text it shows.
  function col(label, get, num, show) {
    return { label: label, get: get, num: !!num, show: show || get };
  }
  function share(count) {
    if (!pages.length) return "";
    var percent = Math.round(1000 * count / pages.length) / 10;
    return percent === 0 && count > 0 ? "<0.1 %" : percent + " %";
  }
  function statusText(s) { return s === 0 ? "no answer" : s; }
  function pagesDetail(r) {
    return longList(r[1], function (i) {
      return pageURL(i) + "  (score " + pages[i][P_SCORE] + ")";
    });
  }

  Table("tbl-issues", [
    col("Issue type", function (r) { return r[0]; }),
    col("Pages", function (r) { return r[1].length; }, true),
    col("Share of pages", function (r) { return r[1].length; }, true,
        function (r) { return share(r[1].length); })
  ], data.issues, pagesDetail);

  Table("tbl-pages", [
    col("URL", function (r) { return r[P_FINAL] || r[P_URL]; }),
    col("Status", function (r) { return r[P_STATUS]; }, true),
    col("Score", function (r) { return r[P_SCORE]; }, true),
    col("Severity", function (r) { return r[P_SEVERITY]; }),
    col("Category", function (r) { return r[P_CATEGORY]; }),
    col("Title", function (r) { return r[P_TITLE]; }),
    col("Response (ms)", function (r) { return r[P_MS]; }, true),
    col("Depth", function (r) { return r[P_DEPTH]; }, true),
    col("Issues", function (r) { return r[P_ISSUES]; })
  ], pages, null);

  Table("tbl-broken", [
    col("Broken target", function (r) { return r[0]; }),
    col("Status", function (r) { return r[1]; }, true, function (r) { return statusText(r[1]); }),
    col("Linked from", function (r) { return r[2].length; }, true)
  ], data.broken, function (r) {
    if (!r[2].length) return el("p", "note", "No audited page is known to link here.");
    return longList(r[2], function (u) { return u; });
  });

  Table("tbl-redirects", [
    col("Start URL", function (r) { return r[0]; }),
    col("Final URL", function (r) { return r[1]; }),
    col("Hops", function (r) { return r[2]; }, true),
    col("Loop", function (r) { return r[3] ? "Yes" : "No"; }),
    col("Final status", function (r) { return r[4]; }, true)
  ], data.redirects, function (r) {
    return longList(r[5], function (h) { return h[0] + "  " + h[1] + "  \u2192  " + h[2]; }, true);
  });

  var dupDetail = function (r) {
    return longList(r[1], function (i) { return pageURL(i); });
  };
  Table("tbl-dup-titles", [
    col("Title", function (r) { return r[0]; }),
    col("Pages", function (r) { return r[1].length; }, true)
  ], data.dupTitles, dupDetail);
  Table("tbl-dup-metas", [
    col("Description", function (r) { return r[0]; }),
    col("Pages", function (r) { return r[1].length; }, true)
  ], data.dupMetas, dupDetail);

  if (data.orphans) {
    Table("tbl-orphans", [col("Orphan page", function (r) { return r; })], data.orphans, null);
  }
  if (data.changes) {
    Table("tbl-changes", [
      col("URL", function (r) { return r[0]; }),
      col("Change", function (r) { return r[1]; }),
      col("Before", function (r) { return r[2]; }),
      col("After", function (r) { return r[3]; })
    ], data.changes, null);
  }
  document.body.setAttribute("data-ready", "1");
})();
)js";

}  // namespace spider
