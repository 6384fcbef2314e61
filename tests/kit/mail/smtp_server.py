"""A real SMTP server on loopback for the mail tests.

Listens on 127.0.0.1 at a free port, demands a login (AUTH LOGIN or PLAIN, without TLS on
loopback) with one user and password, and saves every accepted message as NNN.eml with its
envelope in NNN.json in the given folder. Prints "READY <port>" once it listens, and stops
when its standard input closes. Given a certificate and its key (PEM), it speaks implicit TLS
(SMTPS) instead.

usage: smtp_server.py FOLDER USER PASSWORD [CERT KEY]
"""
import json
import logging
import os
import socket
import ssl
import sys
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Authenticator:
    def __init__(self, user, password):
        self.user = user.encode()
        self.password = password.encode()

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == self.user and auth_data.password == self.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)


class Saver:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            stem = os.path.join(self.folder, "%03d" % self.count)
        login = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None
        with open(stem + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(stem + ".json", "w", encoding="utf-8") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos, "login": login}, f)
        os.replace(stem + ".tmp", stem + ".eml")
        return "250 Message accepted for delivery"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    folder, user, password = sys.argv[1:4]
    tls = None
    if len(sys.argv) == 6:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(sys.argv[4], sys.argv[5])
    os.makedirs(folder, exist_ok=True)
    controller = None
    for _ in range(10):
        port = free_port()
        try:
            controller = Controller(Saver(folder), hostname="127.0.0.1", port=port,
                                    authenticator=Authenticator(user, password),
                                    auth_required=True, auth_require_tls=False,
                                    data_size_limit=200 * 1024 * 1024, ssl_context=tls)
            controller.start()
            break
        except Exception:  # the port was taken meanwhile: try another
            controller = None
    if controller is None:
        print("FAILED no port", flush=True)
        return 1
    print("READY %d" % port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
