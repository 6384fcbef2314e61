"""The feedback mail from the Windows build, end to end under Wine: vantorel-secret.exe stores
the authorisation code in Credential Manager, feedback_send.exe reads it from there and sends
the mail over implicit TLS (Schannel) to the loopback SMTP server of the Linux tests, whose
certificate for "localhost" is trusted the Windows way (the machine's root store). The same
server with a certificate nobody trusts must be refused. Wine's Schannel (Wine 8) checks no
server certificate and lets that mail through: there the decision Windows' Schannel makes is
checked instead, by asking Windows about both certificates for "localhost" (cert_chain_check:
the chain to a trusted root and the SSL server policy).

usage: feedback_tls.py VANTOREL_SECRET_EXE FEEDBACK_SEND_EXE CERT_CHAIN_CHECK_EXE SMTP_SERVER_PY CHECK_MAIL_PY
"""
import glob
import os
import subprocess
import sys
import tempfile

import wine_support as ws

SENDER = "12345@qq.com"
RECEIVER = "team@example.com"
CODE = "abcdefghijklmnop"


def make_certificate(folder, name):
    cert, key, der = (os.path.join(folder, name + ext) for ext in (".pem", ".key", ".der"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-in", cert, "-outform", "DER", "-out", der], check=True)
    with open(der, "rb") as f:
        return cert, key, der, f.read()


class Server:
    def __init__(self, script, folder, cert, key):
        self.folder = folder
        self.proc = subprocess.Popen(["/usr/bin/python3", script, folder, SENDER, CODE, cert, key],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "READY":
            raise RuntimeError("the SMTP server did not start: %r" % line)
        self.port = int(line[1])

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def main():
    secret_exe, send_exe, chain_exe, server_py, check_py = sys.argv[1:6]
    with tempfile.TemporaryDirectory() as tmp:
        # The code goes in through standard input, as a maintainer would type it.
        r = ws.run([secret_exe], input=CODE + "\n")
        if r.returncode != 0:
            fail("vantorel-secret.exe could not store the code: %s %s" % (r.stdout, r.stderr))
        r = ws.run([secret_exe, "--check"])
        if r.returncode != 0 or "已保存" not in r.stdout or CODE in r.stdout + r.stderr:
            fail("vantorel-secret.exe --check: %r %r" % (r.stdout, r.stderr))

        attachment = os.path.join(tmp, "附件 文件夹", "销售 明细.csv")
        os.makedirs(os.path.dirname(attachment))
        with open(attachment, "wb") as f:
            f.write("订单号,金额\r\n0012,3.50\r\n".encode("utf-8"))

        trusted_cert, trusted_key, trusted_der, der = make_certificate(tmp, "trusted")
        other_cert, other_key, other_der, _ = make_certificate(tmp, "untrusted")
        ws.trust_root_certificate(der)

        # A certificate that no trusted root vouches for: refused, nothing delivered.
        def send_to_server(folder, cert, key):
            server = Server(server_py, folder, cert, key)
            try:
                return ws.run([send_exe, "loopback-tls:%d" % server.port, SENDER, RECEIVER,
                               ws.windows_path(attachment)])
            finally:
                server.stop()

        refused_dir = os.path.join(tmp, "refused")
        r = send_to_server(refused_dir, other_cert, other_key)
        delivered = glob.glob(os.path.join(refused_dir, "*.eml"))
        if r.returncode == 0 or delivered:
            if not delivered or r.returncode != 0:
                fail("sent and not delivered, or delivered and not sent: %r" % r.stdout)
            # Wine's Schannel let it through: ask Windows what its Schannel would decide.
            note = "untrusted certificate let through by Wine's Schannel; Windows' own check: "
            trusted = ws.run([chain_exe, ws.windows_path(trusted_der), "localhost"])
            other = ws.run([chain_exe, ws.windows_path(other_der), "localhost"])
            if trusted.returncode != 0 or other.returncode != 1:
                fail("certificate trust as Windows decides it: imported %r, other %r"
                     % (trusted.stdout.strip(), other.stdout.strip()))
            note += "imported one %s, other one %s" % (trusted.stdout.strip(), other.stdout.strip())
        else:
            if "加密连接" not in r.stdout and "证书" not in r.stdout:
                fail("the refusal does not name the TLS failure: %r" % r.stdout)
            note = "untrusted certificate refused"

        received_dir = os.path.join(tmp, "received")
        r = send_to_server(received_dir, trusted_cert, trusted_key)
        if r.returncode != 0:
            fail("the mail was not sent: %r %r" % (r.stdout, r.stderr))
        mails = sorted(glob.glob(os.path.join(received_dir, "*.eml")))
        if len(mails) != 1:
            fail("expected one mail, got %d" % len(mails))
        with open(mails[0].replace(".eml", ".json"), encoding="utf-8") as f:
            envelope = f.read()
        if '"login": "%s"' % SENDER not in envelope:
            fail("the server was not logged in with the stored code: %s" % envelope)
        shown = subprocess.run(["/usr/bin/python3", check_py, mails[0], os.path.join(tmp, "parts")],
                               capture_output=True, text=True, check=True).stdout
        for want in ("subject:【Vantorel】-用户反馈！", "to:" + RECEIVER, "attachment:0:销售 明细.csv:销售 明细.csv"):
            if want not in shown:
                fail("the received mail lacks %r:\n%s" % (want, shown))
        with open(os.path.join(tmp, "parts", "0.bin"), "rb") as f:
            if f.read() != "订单号,金额\r\n0012,3.50\r\n".encode("utf-8"):
                fail("the attachment's bytes changed on the way")
    print("feedback over TLS from the Windows build: delivered; " + note)


if __name__ == "__main__":
    main()
