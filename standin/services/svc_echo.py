"""A service that answers every request with what it received, for the programs' own HTTP client tests.

  ANY /echo/<anything>   {"method", "path", "params", "headers", "form", "body_size", "body_sha256", "body"}
  ANY /status/<code>     an error page with that status
"""

import hashlib

from tevrano_services import Response, error_page


def register(server):
    svc = server.add_service("echo", "127.0.0.24", 8080)

    def echo(req):
        form = []
        for name, value, filename in req.form:
            if filename is None:
                form.append({"name": name, "value": value})
            else:
                form.append({"name": name, "filename": filename, "size": len(value),
                             "sha256": hashlib.sha256(value).hexdigest()})
        return Response.json({
            "method": req.method,
            "path": req.path,
            "query": req.raw_query,
            "params": req.params,
            "headers": {k: v for k, v in req.headers.items()},
            "form": form,
            "body_size": len(req.body),
            "body_sha256": hashlib.sha256(req.body).hexdigest(),
            "body": req.body.decode("utf-8", "replace") if len(req.body) < 65536 else "",
        })

    any_method = ["GET", "POST", "PUT", "DELETE", "PATCH"]
    svc.route(any_method, "/echo(/.*)?", echo)
    svc.route(any_method, "/status/(\\d+)", lambda req: error_page(int(req.match.group(1))))
