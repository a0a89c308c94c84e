#!/usr/bin/env python3
"""Writes a synthetic site of N HTML pages, each with L internal links, for the crawl
benchmark's memory measurement. Page i links to pages (i*7 + k) mod N for k = 1..L, so
every page is reachable from p0.html and the link lists overlap heavily."""
import os
import sys


def main():
    out, n, links = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(out, exist_ok=True)
    for i in range(n):
        hrefs = "".join(
            '<li><a href="/p%d.html">page %d</a></li>' % ((i * 7 + k) % n, (i * 7 + k) % n)
            for k in range(1, links + 1))
        body = ('<!doctype html><html><head><title>Page %d</title>'
                '<meta name="description" content="Synthetic page number %d"></head>'
                '<body><h1>Page %d</h1><p>Some words for page %d.</p><ul>%s</ul></body></html>'
                % (i, i, i, i, hrefs))
        with open(os.path.join(out, "p%d.html" % i), "w") as f:
            f.write(body)


if __name__ == "__main__":
    main()
