"""What the Windows checks share: running a program under Wine, trusting a certificate the
way Windows keeps trusted roots (a registry entry under SystemCertificates\\Root), and a
throwaway folder that Windows programs see at a Z: path."""
import hashlib
import os
import subprocess
import tempfile

WINE = os.environ.get("VANTOREL_WINE", "wine")


def run(args, **kw):
    """Runs a Windows program under Wine; returns the CompletedProcess (text, UTF-8)."""
    kw.setdefault("capture_output", True)
    kw.setdefault("timeout", 180)
    return subprocess.run([WINE] + list(args), text=True, encoding="utf-8", errors="replace", **kw)


def windows_path(path):
    """The Z: path under which Wine shows a Linux path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def trust_root_certificate(der):
    """Adds a DER certificate to the local machine's trusted roots, as `certutil -addstore Root`
    does: a registry key named by the certificate's SHA-1 under SystemCertificates\\Root, whose
    Blob holds the certificate as a serialized property (id 32, the encoded certificate)."""
    thumb = hashlib.sha1(der).hexdigest().upper()
    blob = (32).to_bytes(4, "little") + (1).to_bytes(4, "little") + len(der).to_bytes(4, "little") + der
    hexed = ",".join("%02x" % b for b in blob)
    reg = ("Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]\r\n"
           "\"Blob\"=hex:%s\r\n" % (thumb, hexed))
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "trust.reg")
        with open(path, "w", encoding="utf-16") as f:
            f.write(reg)
        r = run(["regedit", "/S", windows_path(path)])
        if r.returncode != 0:
            raise RuntimeError("regedit failed: %s" % r.stderr)
    return thumb


def registry_has(key, value=None):
    """Whether a registry key (and, given, a value under it) exists in the Wine prefix."""
    args = ["reg", "query", key]
    if value:
        args += ["/v", value]
    return run(args).returncode == 0
