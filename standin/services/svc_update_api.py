"""The maker's second API host (https): the update report of downloaded drivers.

  POST /api/v1/Tevrano/update   JSON {"name", "referer", "url"}; needs the credential header
"""

import json

from tevrano_services import Response


def register(server):
    svc = server.add_service("updateapi", "127.0.0.22", 8443, scheme="https")
    name, _, value = server.args.update_credential.partition(":")

    def update(req):
        if req.header(name) != value:
            return Response.json({"code": 401, "msg": "unauthorized"}, 401)
        try:
            body = json.loads(req.body.decode("utf-8"))
        except ValueError:
            return Response.json({"code": 2, "msg": "body is not JSON"}, 400)
        if not isinstance(body, dict) or not all(isinstance(body.get(k), str) for k in ("name", "referer", "url")):
            return Response.json({"code": 3, "msg": "name, referer and url are required"}, 400)
        return Response.json({"code": 0, "msg": "success"})

    svc.route(["POST"], "/api/v1/Tevrano/update", update)
