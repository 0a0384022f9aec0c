"""Driver packages for the sample machine's USB printer (EPSON L3150 Series), shared by the driver service's file
host and both driver sites (a helper module, not a service).

A package is a zip with a driver installer "dpinst64.exe", the printer's INF (driver name, provider and the print
device's hardware id, which the stand-in installer reads) and a readme. The installer of a signed package is the
stand-in installer file itself, whose hash the sample machine trusts; an unsigned package carries a copy with one
more line, so its hash is not trusted. The bytes never change between runs (fixed times), so ETags hold.
"""

import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))

USB_PRINTER = "EPSON L3150 Series"
USB_PROVIDER = "EPSON"
USB_HARDWARE_ID = "USBPRINT\\EPSONL3150_SERIES5E6C"
MODEL_KEY = "l3150"

# Beside the deliverables the installer file lies next to the services folder; in the source tree it is the
# stand-in installer's own script.
INSTALLER_CANDIDATES = [
    os.path.join(HERE, "..", "fake-installer.sh"),
    os.path.join(HERE, "..", "programs", "fakeinstaller", "driver-installer.sh"),
]
UNSIGNED_MARK = b"# an unsigned build of the installer\n"
# Package ids of the driver sites that serve the USB printer's driver: id -> signed.
SITE_PACKAGES = {"epson-l3150-drvsky": True, "epson-l3150-dyjqd": True}
FIXED_TIME = (2024, 1, 1, 0, 0, 0)


def installer_bytes():
    for path in INSTALLER_CANDIDATES:
        if os.path.isfile(path):
            with open(path, "rb") as fh:
                return fh.read()
    raise FileNotFoundError("stand-in installer file not found beside the services")


def matches_model(keyword):
    return MODEL_KEY in "".join(ch for ch in keyword.lower() if ch.isalnum())


def package_bytes(signed=True):
    """The zip's bytes, built in memory."""
    import io
    installer = installer_bytes()
    if not signed:
        installer += UNSIGNED_MARK
    inf = ("[Version]\r\nSignature = \"$Windows NT$\"\r\nClass = Printer\r\n"
           "Provider = %s\r\nDriverName = %s\r\nHardwareID = %s\r\n" % (USB_PROVIDER, USB_PRINTER, USB_HARDWARE_ID))
    readme = "Stand-in driver package: %s%s\n" % (USB_PRINTER, "" if signed else " (unsigned)")
    entries = [("dpinst64.exe", installer, 0o755), ("epson_l3150.inf", inf.encode("utf-8"), 0o644),
               ("readme.txt", readme.encode("utf-8"), 0o644)]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return buffer.getvalue()


def write_package(path, signed=True):
    """Writes the package unless the file already holds exactly these bytes; returns the path."""
    data = package_bytes(signed)
    if os.path.isfile(path):
        with open(path, "rb") as fh:
            if fh.read() == data:
                return path
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as fh:
        fh.write(data)
    os.replace(tmp, path)
    return path
