#!/usr/bin/python3
"""Keeps one LibreOffice running for the tests' conversions (see soffice beside this file).

Listens on FOLDER/sock for one JSON line a request; converts the files one after another as
soffice --convert-to does (the document loaded hidden and read-only, stored with the filter
the command line picks for the extension, or the one named) and answers one JSON line. A
request it cannot do as the command line would is answered {"fallback": true}. It stops,
and stops the office, when no request came for IDLE_SECONDS."""

import json
import os
import socket
import subprocess
import sys
import time

import uno
from com.sun.star.beans import PropertyValue

REAL = "/usr/bin/soffice"
IDLE_SECONDS = 60

# The filter the command line picks for an extension, by kind of document.
EXPORT_FILTERS = {
    "calc": {
        "csv": "Text - txt - csv (StarCalc)",
        "xlsx": "Calc Office Open XML",
        "xls": "MS Excel 97",
        "ods": "calc8",
        "fods": "OpenDocument Spreadsheet Flat XML",
        "xml": "OpenDocument Spreadsheet Flat XML",
        "html": "HTML (StarCalc)",
        "pdf": "calc_pdf_Export",
    },
    "writer": {
        "txt": "Text",
        "odt": "writer8",
        "html": "HTML (StarWriter)",
        "docx": "MS Word 2007 XML",
        "pdf": "writer_pdf_Export",
        "rtf": "Rich Text Format",
    },
}


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


class Office:
    def __init__(self, folder):
        self.folder = folder
        self.pipe = "sorvelin_office_%d_%d" % (os.getuid(), os.getpid())
        self.process = None
        self.desktop = None

    def start(self):
        profile = "file://" + os.path.join(self.folder, "profile")
        self.process = subprocess.Popen(
            [REAL, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
             "-env:UserInstallation=" + profile, "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # What a client kills when a conversion hangs: this process's group, the office with it.
        with open(os.path.join(self.folder, "pids"), "w") as f:
            f.write("%d\n" % os.getpid())
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 60
        while True:
            try:
                context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % self.pipe)
                break
            except Exception:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise
                time.sleep(0.1)
        self.desktop = context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)

    def stop(self):
        if self.desktop is not None:
            try:
                self.desktop.terminate()
            except Exception:
                pass
            self.desktop = None
        if self.process is not None:
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None

    def convert(self, request):
        """What the command line would print and exit with, or None for the real program."""
        spec = request["convert_to"]
        ext, _, rest = spec.partition(":")
        filter_name, _, options = rest.partition(":")
        cwd = request["cwd"]
        outdir = os.path.join(cwd, request["outdir"]) if request["outdir"] else cwd
        load = [prop("Hidden", True), prop("ReadOnly", True), prop("Silent", True)]
        if request["infilter"]:
            in_name, _, in_options = request["infilter"].partition(":")
            load.append(prop("FilterName", in_name))
            if in_options:
                load.append(prop("FilterOptions", in_options))
        out = []
        for name in request["files"]:
            source = os.path.normpath(os.path.join(cwd, name))
            if not os.path.isfile(source):
                return None
            doc = self.desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0, tuple(load))
            if doc is None:
                return None
            try:
                if doc.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
                    kind = "calc"
                elif doc.supportsService("com.sun.star.text.TextDocument") and not doc.supportsService(
                        "com.sun.star.text.WebDocument"):
                    kind = "writer"
                else:
                    return None
                chosen = filter_name or EXPORT_FILTERS[kind].get(ext.lower())
                if not chosen:
                    return None
                if ("Open XML" in chosen or "2007 XML" in chosen) and holds_objects(doc, kind):
                    # The Office Open XML export numbers chart parts on from the process's earlier
                    # documents: only a fresh office names them as the command line does.
                    return None
                target = os.path.join(outdir, os.path.splitext(os.path.basename(source))[0] + "." + ext)
                store = [prop("Overwrite", True), prop("FilterName", chosen)]
                if options:
                    store.append(prop("FilterOptions", options))
                os.makedirs(outdir, exist_ok=True)
                doc.storeToURL(uno.systemPathToFileUrl(os.path.abspath(target)), tuple(store))
                out.append("convert %s -> %s using filter : %s\n" % (source, os.path.normpath(target), chosen))
            finally:
                doc.close(True)
        return {"rc": 0, "out": "".join(out), "err": ""}


def serve(folder):
    sock_path = os.path.join(folder, "sock")
    office = Office(folder)
    office.start()
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        os.unlink(sock_path)
    except FileNotFoundError:
        pass
    server.bind(sock_path)
    server.listen(16)
    server.settimeout(IDLE_SECONDS)
    try:
        while True:
            try:
                conn, _ = server.accept()
            except socket.timeout:
                break
            with conn:
                conn.settimeout(30)
                data = b""
                try:
                    while not data.endswith(b"\n"):
                        part = conn.recv(65536)
                        if not part:
                            break
                        data += part
                    request = json.loads(data)
                except (OSError, ValueError):
                    continue
                began = time.monotonic()
                try:
                    reply = office.convert(request)
                except Exception as error:  # the office failed on the file, or died: the real program decides
                    print("conversion failed: %r" % (error,), file=sys.stderr, flush=True)
                    reply = None
                    if office.process.poll() is not None or not alive(office):
                        office.stop()
                        office.start()
                print("%.2f s %s %s%s" % (time.monotonic() - began, request["convert_to"], " ".join(request["files"]),
                                          "" if reply else " (to the real program)"), flush=True)
                try:
                    conn.sendall(json.dumps(reply or {"fallback": True}).encode() + b"\n")
                except OSError:
                    pass
    finally:
        try:
            os.unlink(sock_path)
        except FileNotFoundError:
            pass
        office.stop()


def holds_objects(doc, kind):
    """Whether the document embeds objects (charts are such objects)."""
    if kind == "writer":
        return doc.getEmbeddedObjects().getCount() > 0
    sheets = doc.getSheets()
    for i in range(sheets.getCount()):
        page = sheets.getByIndex(i).getDrawPage()
        for j in range(page.getCount()):
            if page.getByIndex(j).supportsService("com.sun.star.drawing.OLE2Shape"):
                return True
    return False


def alive(office):
    try:
        office.desktop.getComponents()
        return True
    except Exception:
        return False


if __name__ == "__main__":
    serve(sys.argv[1])
