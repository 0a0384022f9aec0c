"""Driver site 1 (https): a search form, result lists, driver pages and packages for the page-driven code.

  GET /                      home page: form with input name 'k' and submit button name 'submit'
  GET /search?k=<keyword>    result page; the second table holds the result cells (td width '60%', first 'a')
                             keyword 'none': no results; 'notable': no second table; otherwise a fixed list
                             (Beta and Alpha out of order, two named 'Same', a 40% cell, a cell without link)
  GET /driver/<id>.html      driver page: div id 'download' with the button link; id 'nobutton' has none
  GET /down/<id>.html        download page: the second table's first link points at /file/<id>.zip
  GET /file/<id>.zip         the package (attachment, Range, ETag); size from the id's digits, else 262144
  GET /search?k=links        results linked relative, rooted, absolute and with schemes that are no web address
  A keyword naming the sample machine's USB printer (L3150) finds its driver page 'epson-l3150-drvsky', whose
  package is a real driver package (driver_packages.py).
"""

import html
import os
import re

import driver_packages
from tevrano_services import Response, serve_file

DEFAULT_SIZE = 262144

RESULTS = [
    ("Beta Driver", "driver/beta.html", "60%"),
    ("Ignored Narrow", "driver/narrow.html", "40%"),
    ("Alpha Driver", "driver/alpha.html", "60%"),
    (None, None, "60%"),
    ("Same", "driver/same1.html", "60%"),
    ("Same", "driver/same2.html", "60%"),
]

# Result links of the keyword 'links': (name, href); %s is the site's own address.
LINKS = [
    ("Relative", "driver/rel.html"),
    ("Rooted", "/driver/root.html"),
    ("Absolute", "%s/driver/abs.html"),
    ("Script", "javascript:void(0)"),
    ("Mail", "mailto:drivers@example.invalid"),
    ("Ftp", "ftp://127.0.0.25/driver/ftp.zip"),
    ("Empty", ""),
]


def page(body, title="drvsky"):
    text = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title></head><body>%s</body></html>" % (
        title, body)
    return Response.text(text, 200, "text/html; charset=utf-8")


def package_path(server, ident):
    digits = re.sub(r"\D", "", ident)
    size = int(digits) if digits else DEFAULT_SIZE
    folder = os.path.join(server.state_dir or ".", "drvsky")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "%s.zip" % ident)
    if ident in driver_packages.SITE_PACKAGES:
        return driver_packages.write_package(path, driver_packages.SITE_PACKAGES[ident])
    if not os.path.exists(path) or os.path.getsize(path) != size:
        block = bytes(range(256))
        with open(path + ".part", "wb") as fh:
            fh.write((block * (size // 256 + 1))[:size])
        os.replace(path + ".part", path)
    return path


def register(server):
    svc = server.add_service("drvsky", "127.0.0.25", 8443, scheme="https")

    def home(req):
        return page("<h1>drvsky</h1><form action=\"/search\" method=\"get\">"
                    "<input type=\"text\" name=\"k\"><input type=\"submit\" name=\"submit\" value=\"search\">"
                    "</form>")

    def search(req):
        keyword = req.param("k")
        head = "<table><tr><td>search: %s</td></tr></table>" % html.escape(keyword)
        if keyword == "notable":
            return page(head + "<p>nothing</p>")
        if driver_packages.matches_model(keyword):
            return page(head + "<table><tr><td width=\"60%%\"><a href=\"driver/epson-l3150-drvsky.html\">%s 打印驱动"
                        "</a></td><td width=\"20%%\">1 MB</td></tr></table>" % html.escape(driver_packages.USB_PRINTER))
        cells = []
        if keyword == "links":
            base = "https://%s" % req.header("Host")
            for name, link in LINKS:
                href = link % base if "%s" in link else link
                cells.append("<tr><td width=\"60%%\"><a href=\"%s\">%s</a></td></tr>" % (html.escape(href), name))
        elif keyword != "none":
            for name, link, width in RESULTS:
                if link is None:
                    cells.append("<tr><td width=\"%s\">no link here</td></tr>" % width)
                else:
                    cells.append("<tr><td width=\"%s\"><a href=\"%s\">  %s\n </a></td><td width=\"20%%\">1 MB</td></tr>"
                                 % (width, link, html.escape(name)))
        return page(head + "<table>%s</table>" % "".join(cells))

    def driver(req):
        ident = req.match.group(1)
        if ident == "nobutton":
            return page("<p>driver %s</p>" % ident)
        return page("<p>driver %s</p><div id=\"download\"><a href=\"/down/%s.html\">download</a></div>" % (ident, ident))

    def down(req):
        ident = req.match.group(1)
        return page("<table><tr><td>top</td></tr></table>"
                    "<table><tr><td><a href=\"/file/%s.zip\">%s.zip</a></td></tr></table>" % (ident, ident))

    def package(req):
        ident = req.match.group(1)
        return serve_file(req, package_path(server, ident), ident + ".zip")

    svc.route(["GET"], "/", home)
    svc.route(["GET"], "/search", search)
    svc.route(["GET"], "/driver/([A-Za-z0-9_-]+)\\.html", driver)
    svc.route(["GET"], "/down/([A-Za-z0-9_-]+)\\.html", down)
    svc.route(["GET"], "/file/([A-Za-z0-9_-]+)\\.zip", package)
