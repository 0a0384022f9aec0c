"""Download host of driver site 2 (http): the installers that the site's pages link to.

  GET /<maker>/<name>.exe    an installer (attachment, Range, ETag); its size comes from the digits of its name,
                             else 262144 bytes
"""

from svc_drvsky import package_path
from tevrano_services import serve_file


def register(server):
    svc = server.add_service("dyjqddown", "127.0.0.27", 8080)

    def installer(req):
        maker, name = req.match.group(1), req.match.group(2)
        return serve_file(req, package_path(server, "%s-%s" % (maker, name)), name + ".exe")

    svc.route(["GET"], "/([A-Za-z0-9_-]+)/([A-Za-z0-9_.-]+)\\.exe", installer)
