"""Driver site 2 (http): a search form, result lists, download lists and packages for the page-driven code.

  GET /                      home page: form name 'formsearch' with input name 'q'
  GET /search?q=<keyword>    first element of class 'content' holds the results, links of class 'title'
                             keyword 'none': no results; otherwise Beta, Alpha and two named 'Same'
  GET /soft/<kind>.html      download list: first element of class 'xiazai', 'li' entries with one link each
                             kind 'one': one printer entry; 'both': scan 64, print 64, mirror entries;
                             'missing': every entry leads to the site's not-found page; 'second': the first
                             entry leads to the not-found page, the second to a package
  GET /nf/<n>.html           the site's not-found page (status 200, text "404 Page Not Found")
  GET /dl/<id>.zip           the package (attachment, Range, ETag); size from the id's digits, else 262144
  More download lists: 'noscan' print and mirror entries only; 'reversed' print before scan; 'twice' one entry
  leading to /twice/<a>/<b>.html, a page that offers /dl/<a>.zip and then /dl/<b>.zip.
  GET /search?q=links        results linked relative, rooted, absolute and with schemes that are no web address
  A keyword naming the sample machine's USB printer (L3150) finds its driver page 'epson-l3150-dyjqd', whose one
  entry leads to a real driver package (driver_packages.py).
"""

import html

import driver_packages
from svc_drvsky import package_path, page
from tevrano_services import serve_file

RESULTS = [("Beta", "beta"), ("Alpha", "alpha"), ("Same", "same1"), ("Same", "same2")]

LISTS = {
    "one": [("打印驱动 64位", "/dl/one.zip")],
    "both": [("扫描驱动 64位", "/dl/scan4096.zip"), ("打印驱动 64位", "/dl/print8192.zip"),
             ("电信下载", "/dl/mirror2048.zip")],
    "missing": [("驱动 A", "/nf/1.html"), ("驱动 B", "/nf/2.html"), ("驱动 C", "/nf/3.html"),
                ("驱动 D", "/nf/4.html")],
    "second": [("驱动 32/64", "/nf/1.html"), ("驱动 32/64 备用", "/dl/second1024.zip")],
    "noscan": [("打印驱动 64位", "/dl/print8192.zip"), ("电信下载", "/dl/mirror2048.zip")],
    "reversed": [("打印驱动 64位", "/dl/print8192.zip"), ("扫描驱动 64位", "/dl/scan4096.zip"),
                 ("电信下载", "/dl/mirror2048.zip")],
    "twice": [("驱动 32/64", "/twice/first8192/second2048.html")],
    "epson-l3150-dyjqd": [("打印驱动 64位", "/dl/epson-l3150-dyjqd.zip")],
}

# Result links of the keyword 'links': (name, href); %s is the site's own address.
LINKS = [
    ("Relative", "soft/rel.html"),
    ("Rooted", "/soft/root.html"),
    ("Absolute", "%s/soft/abs.html"),
    ("Script", "javascript:void(0)"),
    ("Mail", "mailto:drivers@example.invalid"),
    ("Ftp", "ftp://127.0.0.26/soft/ftp.zip"),
    ("Empty", ""),
]


def links_page(req):
    base = "http://%s" % req.header("Host")
    items = "".join("<li><a class=\"title\" href=\"%s\">%s</a></li>" % (html.escape(h % base if "%s" in h else h), n)
                    for n, h in LINKS)
    return page("<div class=\"content\"><ul>%s</ul></div>" % items, "dyjqd")


def offers_twice(req):
    first, second = req.match.group(1), req.match.group(2)
    # The second offer comes while the first file is still arriving (tests throttle it).
    return page("<a id=\"one\" href=\"/dl/%s.zip\" download>1</a><a id=\"two\" href=\"/dl/%s.zip\" download>2</a>"
                "<script>document.getElementById('one').click();"
                "setTimeout(function () { document.getElementById('two').click(); }, 300);</script>"
                % (first, second), "dyjqd")


def register(server):
    svc = server.add_service("dyjqd", "127.0.0.26", 8080)

    def home(req):
        return page("<form name=\"formsearch\" action=\"/search\" method=\"get\"><input type=\"text\" name=\"q\">"
                    "</form>", "dyjqd")

    def search(req):
        keyword = req.param("q")
        if keyword == "links":
            return links_page(req)
        base = "http://%s" % req.header("Host")
        if driver_packages.matches_model(keyword):
            return page("<div class=\"content\"><ul><li><a class=\"title\" href=\"%s/soft/epson-l3150-dyjqd.html\">"
                        "%s 打印驱动</a></li></ul></div>" % (base, html.escape(driver_packages.USB_PRINTER)), "dyjqd")
        links = []
        if keyword != "none":
            for name, ident in RESULTS:
                links.append("<li><a class=\"title\" href=\"%s/soft/%s.html\">%s</a></li>" % (base, ident, html.escape(name)))
        return page("<div class=\"nav\"><a class=\"title\" href=\"/x\">nav</a></div>"
                    "<div class=\"content\"><ul>%s</ul></div>" % "".join(links), "dyjqd")

    def soft(req):
        kind = req.match.group(1)
        entries = LISTS.get(kind, LISTS["one"])
        items = "".join("<li><span>%s</span> <a href=\"%s\">下载</a></li>" % (html.escape(t), h) for t, h in entries)
        return page("<div class=\"xiazai\"><ul>%s</ul></div>" % items, "dyjqd")

    def not_found(req):
        return page("<h1>404 Page Not Found</h1>", "dyjqd")

    def package(req):
        ident = req.match.group(1)
        return serve_file(req, package_path(server, ident), ident + ".zip")

    svc.route(["GET"], "/", home)
    svc.route(["GET"], "/search", search)
    svc.route(["GET"], "/soft/([A-Za-z0-9_-]+)\\.html", soft)
    svc.route(["GET"], "/nf/([0-9]+)\\.html", not_found)
    svc.route(["GET"], "/dl/([A-Za-z0-9_-]+)\\.zip", package)
    svc.route(["GET"], "/twice/([A-Za-z0-9_-]+)/([A-Za-z0-9_-]+)\\.html", offers_twice)
