"""The maker's driver service (API host) and its file host.

Driver service routes:
  POST /api/Tevrano/query          multipart "name"; {"code": 0, "data": [{"name", "download_url"}]}
                                   (a Chinese brand name: the brand's entries, an article and a repeated entry)
  GET|POST /api/search-keyword     "keyword", "soft_id"; {"code": 0, "data": [{"keyword": "{\"key\": ...}"}]}
                                   (catalogue names, brands also by Chinese name, a few models with quotes)
  POST /api/infoWrite              multipart "data", "fname"; {"code": 0}
File host routes:
  GET|HEAD /drivers/<file>         a catalogue package, as an attachment
  GET|HEAD /files/<path>           a file from the --files folders (tests put theirs there)

The sample machine's USB printer (EPSON L3150 Series) has real driver packages (see driver_packages.py): a signed
printer driver, an unsigned one, and one that the service lists but the file host answers with 404.
"""

import json
import os
import re
import zipfile

import driver_packages
from tevrano_services import Response, error_page, serve_file

# Models match the sample machine's printers (EPSON L3150 and HP LaserJet P1007 on USB, HP M404n on the network)
# and a few neighbours, so searches have work to do.
CATALOGUE = [
    ("HP LaserJet Pro M1136 MFP 全功能驱动 (Win10/11 64位)", ["M1136"], "HP_LaserJet_Pro_M1136_MFP_Full.zip"),
    ("HP LaserJet Pro M1136 MFP 基本驱动", ["M1136"], "HP_LaserJet_Pro_M1136_MFP_Basic.zip"),
    ("HP LaserJet Pro M1132 MFP 驱动", ["M1132"], "HP_LaserJet_Pro_M1132_MFP.zip"),
    ("HP LaserJet P1108 驱动", ["P1108"], "HP_LaserJet_P1108.zip"),
    ("HP DeskJet 2130 驱动", ["DeskJet 2130", "2130"], "HP_DeskJet_2130.zip"),
    ("Canon LBP2900 驱动", ["LBP2900"], "Canon_LBP2900.zip"),
    ("Canon PIXMA G3800 驱动", ["G3800"], "Canon_PIXMA_G3800.zip"),
    ("EPSON L3150 Series 打印机驱动 (Win10/11 64位)", ["L3150"], "Epson_L3150_Printer.zip"),
    ("EPSON L3150 Series 扫描仪驱动", ["L3150"], "Epson_L3150_Scanner.zip"),
    ("HP LaserJet P1007 驱动", ["P1007"], "HP_LaserJet_P1007.zip"),
    ("HP LaserJet Pro M404n 驱动 (PCL-6)", ["M404"], "HP_LaserJet_Pro_M404n.zip"),
    ("Epson XP-3100 Series 驱动", ["XP-3100", "XP3100"], "Epson_XP-3100_Series.zip"),
    ("Brother HL-2260D 驱动", ["HL-2260D", "HL2260"], "Brother_HL-2260D.zip"),
    ("EPSON L3150 Series 打印机驱动 (未签名测试版)", ["L3150"], "Epson_L3150_Unsigned.zip"),
    ("EPSON L3150 Series 打印机驱动 (旧版)", ["L3150"], "Epson_L3150_Legacy.zip"),
]

CATALOGUE_NAMES = [(n, f) for n, _, f in CATALOGUE]

# Catalogue packages that install the USB printer's driver: file name -> signed.
DRIVER_PACKAGES = {"Epson_L3150_Printer.zip": True, "Epson_L3150_Unsigned.zip": False}
# Listed by the service, but missing on the file host (404).
MISSING_PACKAGES = {"Epson_L3150_Legacy.zip"}

BRANDS = ["HP", "Canon", "Epson", "Brother"]

# Keyword suggestions beyond the catalogue: the brands by their Chinese names (with the brand's catalogue models),
# and models whose names hold quotes, so that the suggestion texts (JSON inside JSON) carry escaped quotes.
BRAND_NAMES = {"惠普": "HP", "佳能": "Canon", "爱普生": "Epson", "三星": "Samsung", "联想": "Lenovo", "兄弟": "Brother"}
QUOTED_MODELS = ['HP LaserJet 1020 "Plus"', 'Canon iR 2206"N" 复印打印一体机', "Epson L805 'Photo'"]


def norm(text):
    return re.sub(r"[\s\-_]+", "", text).lower()


def find(name):
    key = norm(name)
    if not key:
        return []
    found = []
    for entry_name, models, file_name in CATALOGUE:
        if any(norm(m) in key for m in models) or key in norm(entry_name):
            found.append((entry_name, file_name))
    return found


def find_brand(name):
    """A Chinese brand name finds the brand's catalogue entries, then an article about drivers and the first entry
    again, which a page must not list."""
    brand = BRAND_NAMES.get(name)
    if brand is None:
        return []
    found = [(n, f) for n, f in CATALOGUE_NAMES if n.lower().startswith(brand.lower())]
    return found + [("%s打印机驱动安装教程" % name, "Guide_%s.zip" % brand)] + found[:1]


def make_packages(folder):
    """One small zip per catalogue entry, with fixed times so its bytes do not change between runs."""
    os.makedirs(folder, exist_ok=True)
    for entry_name, _, file_name in CATALOGUE:
        path = os.path.join(folder, file_name)
        if file_name in MISSING_PACKAGES:
            if os.path.exists(path):
                os.remove(path)
            continue
        if file_name in DRIVER_PACKAGES:
            driver_packages.write_package(path, DRIVER_PACKAGES[file_name])
            continue
        if os.path.exists(path):
            continue
        tmp = path + ".tmp"
        with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
            info = zipfile.ZipInfo("readme.txt", date_time=(2024, 1, 1, 0, 0, 0))
            z.writestr(info, ("Stand-in driver package: %s\n" % entry_name).encode("utf-8"))
        os.replace(tmp, path)


def register(server):
    api = server.add_service("driverapi", "127.0.0.21", 8080)
    files = server.add_service("filehost", "127.0.0.23", 8080)
    packages = os.path.join(server.state_dir, "packages")
    make_packages(packages)

    def query(req):
        name = req.param("name")
        base = server.service_url("filehost")
        data = [{"name": n, "download_url": "%s/drivers/%s" % (base, f)} for n, f in find_brand(name) or find(name)]
        return Response.json({"code": 0, "msg": "success", "data": data})

    def search_keyword(req):
        keyword = req.param("keyword")
        suggestions = [n for n, _ in find(keyword)]
        suggestions += [b for b in BRANDS if norm(keyword) and norm(b).startswith(norm(keyword))]
        suggestions += [m for m in QUOTED_MODELS if norm(keyword) and norm(keyword) in norm(m)]
        for chinese, brand in BRAND_NAMES.items():
            if norm(keyword) and norm(keyword) in chinese:
                suggestions.append(chinese)
                suggestions += ["%s %s" % (chinese, n) for n, _ in CATALOGUE_NAMES if n.lower().startswith(brand.lower())]
        items = [{"keyword": json.dumps({"key": s}, ensure_ascii=False)} for s in suggestions]
        return Response.json({"code": 0, "msg": "success", "data": items})

    def info_write(req):
        if not req.param("data"):
            return Response.json({"code": 1, "msg": "missing data"})
        return Response.json({"code": 0, "msg": "success"})

    api.route(["POST"], "/api/Tevrano/query", query)
    api.route(["GET", "POST"], "/api/search-keyword", search_keyword)
    api.route(["POST"], "/api/infoWrite", info_write)

    def driver_file(req):
        name = req.match.group(1)
        if "/" in name or name.startswith("."):
            return error_page(404)
        return serve_file(req, os.path.join(packages, name), name, "application/zip")

    def extra_file(req):
        rel = req.match.group(1)
        parts = rel.split("/")
        if any(p in ("", ".", "..") for p in parts):
            return error_page(404)
        for folder in server.args.files:
            path = os.path.join(folder, *parts)
            if os.path.isfile(path):
                return serve_file(req, path, parts[-1])
        return error_page(404)

    files.route(["GET"], "/drivers/(.+)", driver_file)
    files.route(["GET"], "/files/(.+)", extra_file)
