"""Vistrel's download host: the installers of the recommended applications that its page lists.

  GET /apps/<name>                  the application installer (Range, If-Range, ETag, 206/416)
  GET /go/<name>                    302 to /apps/<name>
  GET /download?key=..&attname=<n> the installer as an attachment named <n>
  GET /unsigned/<name>              an installer build without a trusted signature (other bytes)
  GET /missing/<name>               404, as for every other address
  GET /home/<app>                   the application's home page
  GET /static/qwebchannel.js        the web channel script, for pages of this host
  GET /foreign.html                 a page of this origin that talks to the program's bridge by itself
  GET /listen.html                  a page that asks the program for the user's data and logs what it gets

The service "apppage" serves the program's own page (the folder "dist" beside the deliverables) on the same address
at another port: the same host and scheme, yet another origin than this host's pages. Its "/away?to=<address>"
sends the visitor on to that address (302) before any page of its own shows.

The installer is the stand-in app installer's wrapper beside the deliverables (app-installer.sh); its bytes never
change, so one trusted hash signs it. The fault switches of the control service apply (throttle, stall, status).
"""

import html
import os

from tevrano_services import Response, error_page, serve_file

HERE = os.path.dirname(os.path.abspath(__file__))
INSTALLER = os.path.join(HERE, "..", "app-installer.sh")
PAGE_FOLDER = os.path.join(HERE, "..", "dist")
WEB_CHANNEL = os.path.join(PAGE_FOLDER, "qwebchannel.js")
PAGE_TYPES = {"html": "text/html; charset=utf-8", "js": "application/javascript", "css": "text/css"}

FOREIGN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>foreign</title>
<script src="/static/qwebchannel.js"></script>
<script>
function onMessage(text) { console.log("foreign got " + text); }
document.addEventListener("DOMContentLoaded", function () {
    if (typeof qt === "undefined" || !qt.webChannelTransport) {
        console.log("foreign no bridge");
        return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
        var bridge = channel.objects.qtExportFunc;
        bridge.win_message(JSON.stringify({cmd: 42, param: {id: 9, url: location.origin + "/apps/Lumen-setup.exe",
                                                             soft_id: "Lumen"}}));
        bridge.win_message(JSON.stringify({cmd: 16, param: {url: location.origin + "/home/foreign"}}));
        bridge.win_message(JSON.stringify({cmd: 20, param: JSON.stringify({width: 300, height: 200})}));
        bridge.win_message(JSON.stringify({cmd: 1}));
        bridge.win_mouse_event(JSON.stringify({type: 1, x: 1, y: 1}));
        bridge.win_message(JSON.stringify({cmd: 35}));
        console.log("foreign sent");
    });
});
</script></head><body><h1>another site</h1></body></html>
"""

LISTEN_PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>listen</title>
<script src="/static/qwebchannel.js"></script>
<script>
function onMessage(text) { console.log("listen got " + text); }
document.addEventListener("DOMContentLoaded", function () {
    new QWebChannel(qt.webChannelTransport, function (channel) {
        channel.objects.qtExportFunc.win_message(JSON.stringify({cmd: 1}));
    });
});
</script></head><body><h1>listen</h1></body></html>
"""


def unsigned_installer(server):
    """The installer with other bytes (a build the platform does not trust), made once in the state folder."""
    folder = os.path.join(server.state_dir or ".", "apphost")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "unsigned-installer.sh")
    if not os.path.exists(path) and os.path.isfile(INSTALLER):
        with open(INSTALLER, "rb") as src, open(path + ".part", "wb") as dst:
            dst.write(src.read() + b"# an unsigned build\n")
        os.replace(path + ".part", path)
    return path


def register(server):
    svc = server.add_service("apphost", "127.0.0.31", 8080)
    page = server.add_service("apppage", "127.0.0.31", 8081)

    def installer(req):
        return serve_file(req, INSTALLER)

    def redirect(req):
        resp = Response(302, b"", headers=[("Location", "/apps/" + req.match.group(1))])
        return resp

    def attachment(req):
        name = req.param("attname")
        if not name:
            return error_page(404)
        return serve_file(req, INSTALLER, download_name=name)

    def unsigned(req):
        return serve_file(req, unsigned_installer(server))

    def home(req):
        name = html.escape(req.match.group(1))
        text = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title></head>" \
               "<body><h1>%s</h1></body></html>" % (name, name)
        return Response.text(text, 200, "text/html; charset=utf-8")

    def web_channel(req):
        return serve_file(req, WEB_CHANNEL, content_type="application/javascript")

    svc.route(["GET"], "/apps/[^/]+", installer)
    svc.route(["GET"], "/go/([^/]+)", redirect)
    svc.route(["GET"], "/download", attachment)
    svc.route(["GET"], "/unsigned/[^/]+", unsigned)
    svc.route(["GET"], "/home/([^/]+)", home)
    svc.route(["GET"], "/static/qwebchannel\\.js", web_channel)
    svc.route(["GET"], "/foreign\\.html", lambda req: Response.text(FOREIGN_PAGE, 200, "text/html; charset=utf-8"))
    svc.route(["GET"], "/listen\\.html", lambda req: Response.text(LISTEN_PAGE, 200, "text/html; charset=utf-8"))

    def page_file(req):
        path = os.path.join(PAGE_FOLDER, req.match.group(1))
        return serve_file(req, path, content_type=PAGE_TYPES[req.match.group(2)])

    page.route(["GET"], "/([A-Za-z0-9_-]+\\.(html|js|css))", page_file)

    def away(req):
        to = req.param("to")
        if not to:
            return error_page(404)
        return Response(302, b"", headers=[("Location", to)])

    page.route(["GET"], "/away", away)
